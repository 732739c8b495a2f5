#include "study/study_store_source.h"

#include <chrono>
#include <map>

#include "study/study_files.h"
#include "study/study_identity.h"
#include "study/study_time.h"

namespace {

std::int64_t FloorSeconds(std::int64_t ms) {
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

std::int64_t SystemNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

CStudyReading ReadingOf(const CStudyMeasurement& m) {
    CStudyReading r;
    r.id = m.id;
    r.animal = m.animal;
    r.utc = FloorSeconds(m.utcMs);
    r.utcOffset = m.utcOffsetMin * 60;
    r.values = {m.sbp, m.mbp, m.dbp, m.rate};
    r.error = m.error;
    r.preliminary = m.preliminary;
    r.kept = m.kept;
    r.host = m.host;
    r.user = m.user;
    r.dataFile = m.saved ? m.dataFile : std::string();
    return r;
}

CStudyLogEntry LogEntryOf(const CStudyEvent& e) {
    CStudyLogEntry l;
    l.kind = e.kind;
    l.target = e.target;
    l.value = e.value;
    l.reason = e.reason;
    l.user = e.user;
    l.host = e.host;
    l.utc = FloorSeconds(e.utcMs);
    l.utcOffset = e.utcOffsetMin * 60;
    return l;
}

CStudyData StudyDataOf(const std::string& study, const CStudyRows& rows) {
    CStudyData data;
    data.study = study;
    // The latest exclude or include of each measurement: by time, then the order read.
    std::map<std::string, const CStudyEvent*> latest;
    for (const CStudyEvent& e : rows.events) {
        if (e.kind == STUDY_EVENT_EXCLUDE || e.kind == STUDY_EVENT_INCLUDE) {
            const CStudyEvent*& slot = latest[e.target];
            if (slot == nullptr || e.utcMs >= slot->utcMs) {
                slot = &e;
            }
        }
        data.log.push_back(LogEntryOf(e));
    }
    data.readings.reserve(rows.measurements.size());
    const auto laterSaves = LaterSaves(rows.events);
    for (const CStudyMeasurement& m : rows.measurements) {
        CStudyReading r = ReadingOf(m);
        r.dataFile = RecordedFileOf(m, laterSaves).path;
        const auto it = latest.find(m.id);
        if (it != latest.end() && it->second->kind == STUDY_EVENT_EXCLUDE) {
            r.excluded = true;
            r.excludeReason = it->second->reason;
        }
        data.readings.push_back(std::move(r));
    }
    return data;
}

CStoreStudySource::CStoreStudySource(IStudyStore& store, std::function<std::int64_t()> now)
    : m_store(store), m_now(now ? std::move(now) : SystemNowMs), m_host(HostName()),
      m_user(OsUserName()) {}

bool CStoreStudySource::ListStudies(std::vector<std::string>& out, std::string& error) {
    const CStoreResult result = m_store.ListStudies(out);
    error = result.message;
    return result.Ok();
}

bool CStoreStudySource::ReadStudy(const std::string& study, CStudyData& out, std::string& error) {
    CStudyRows rows;
    const CStoreResult result = m_store.ReadStudy(study, rows);
    error = result.message;
    if (!result.Ok()) {
        return false;
    }
    out = StudyDataOf(study, rows);
    return true;
}

bool CStoreStudySource::AppendChange(const std::string& study, const std::string& kind,
                                     const std::string& target, const std::string& value,
                                     const std::string& reason, std::string& error) {
    CStudyEvent e;
    e.id = NewRecordId();
    e.host = m_host;
    e.user = m_user;
    e.device = 0; // made at the Study window, at no monitor
    e.utcMs = m_now();
    e.utcOffsetMin = UtcOffsetMinutes(FloorSeconds(e.utcMs));
    e.kind = kind;
    e.study = study;
    e.target = target;
    e.value = value;
    e.reason = reason;
    bool stored = false;
    const CStoreResult result = m_store.AppendEvent(e, stored);
    error = result.message;
    return result.Ok();
}
