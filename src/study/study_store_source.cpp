/*
 * Turns stored measurement and event rows into the readings and log of one study, and appends
 * changes to that study as new events. Reading goes through ReadRows, which keeps the last study's
 * rows in m_kept and asks the store just for what was added past the mark; Keep merges that in,
 * and StudyDataOf rebuilds the result from the rows. AppendChange leaves m_kept alone, so a change
 * shows up at the next ReadStudy.
 */
#include "study/study_store_source.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <tuple>

#include "study/study_files.h"
#include "study/study_identity.h"
#include "study/study_time.h"

namespace {

// Division truncates toward zero, so a time before 1970 needs the extra step down: -1500 ms gives
// -1 - 1 = -2, while -2000 ms has no remainder and stays -2.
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
    // StudyDataOf replaces this path with the one RecordedFileOf finds from the later saves.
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
            // A measurement's first such event finds a null slot. With >= a tie goes to the event
            // read later: an exclude and then an include at the same millisecond leave the
            // measurement included. The slots point into rows.events, which must stay unchanged
            // while they are used.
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
    // On failure out is left as it was.
    if (!ReadRows(study, rows, error)) {
        return false;
    }
    // Kept when the store read in parts; rows when it read the whole study.
    out = StudyDataOf(study, m_kept.mark.Fresh() ? rows : m_kept.rows);
    return true;
}

bool CStoreStudySource::ReadRows(const std::string& study, CStudyRows& out, std::string& error) {
    // The mark and the kept rows belong to one study, so another study starts again from a fresh
    // mark.
    if (m_kept.study != study) {
        m_kept = CKept{};
        m_kept.study = study;
    }
    // Taken before the call, because ReadStudySince moves the mark.
    const bool fresh = m_kept.mark.Fresh();
    CStudyRows added;
    CStoreResult result = m_store.ReadStudySince(study, m_kept.mark, added);
    if (result.Ok()) {
        if (fresh) {
            // The whole study, as ReadStudy gives it.
            m_kept.rows = std::move(added);
            m_kept.targets.reserve(2 * m_kept.rows.measurements.size());
            for (const CStudyMeasurement& m : m_kept.rows.measurements) {
                m_kept.targets.insert(m.id);
                m_kept.targets.insert(m.setId);
            }
            for (const CStudyEvent& e : m_kept.rows.events) {
                m_kept.events.insert(e.id);
            }
        } else {
            Keep(added);
        }
        error.clear();
        return true;
    }
    // An engine that reads no parts, or a failure: the whole study, kept for nothing.
    m_kept = CKept{};
    result = m_store.ReadStudy(study, out);
    error = result.message;
    return result.Ok();
}

void CStoreStudySource::Keep(CStudyRows& added) {
    CStudyRows& rows = m_kept.rows;
    // Runs before the events are filtered, so that events on the new measurements are recognised,
    // and before the rows are moved from.
    for (const CStudyMeasurement& m : added.measurements) {
        m_kept.targets.insert(m.id);
        m_kept.targets.insert(m.setId);
    }
    // Both halves of each merge must already be in this order; origin and seq settle equal times.
    const auto byTime = [](const auto& x, const auto& y) {
        return std::tie(x.utcMs, x.link.origin, x.link.seq) <
               std::tie(y.utcMs, y.link.origin, y.link.seq);
    };
    // An offset rather than an iterator, since the insert may reallocate.
    const auto mid = static_cast<std::ptrdiff_t>(rows.measurements.size());
    rows.measurements.insert(rows.measurements.end(),
                             std::make_move_iterator(added.measurements.begin()),
                             std::make_move_iterator(added.measurements.end()));
    std::inplace_merge(rows.measurements.begin(), rows.measurements.begin() + mid,
                       rows.measurements.end(), byTime);
    // Of the events added since, those of this study or on its measurements or sets, as the
    // whole study's reading picks them.
    const auto eventsMid = static_cast<std::ptrdiff_t>(rows.events.size());
    for (CStudyEvent& e : added.events) {
        const bool concerns = e.study == m_kept.study || m_kept.targets.count(e.target) != 0;
        // An event can arrive twice, so its id is taken once. The id of an event that does not
        // concern the study is not remembered, so it can still be accepted later, when the
        // measurement it targets has arrived.
        if (concerns && m_kept.events.insert(e.id).second) {
            rows.events.push_back(std::move(e));
        }
    }
    std::inplace_merge(rows.events.begin(), rows.events.begin() + eventsMid, rows.events.end(),
                       byTime);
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
    // The offset in force at the event's own time, so utcMs must be set first.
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
