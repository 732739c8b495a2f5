/*
 * Both reads ask this PC's store first and fail outright if it fails; a server failure only sets
 * m_note and leaves the local answer standing. The connection in m_pServer is kept between reads,
 * dropped by Lost and opened again by Server at the next read. ReadStudy starts from the server's
 * rows, adds local rows past the server's chain head, sorts the two together and hands them to
 * StudyDataOf. Each read clears m_note first, so Note() speaks of the latest read only.
 */
#include "study/lab_study_source.h"

#include <algorithm>
#include <set>

#include "study/pg_store.h"
#include "study/study_time.h"

// No connection is made here; the first read opens it. The writer shares the same local store.
CLabStudySource::CLabStudySource(IStudyStore& local, std::string conninfo,
                                 std::function<std::int64_t()> now)
    : m_local(local), m_conninfo(std::move(conninfo)), m_writer(local, std::move(now)) {}

// Defined here, where CPgStore is a complete type; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
CLabStudySource::~CLabStudySource() = default;

// The pointer is borrowed from m_pServer and dangles once Lost has run.
CPgStore* CLabStudySource::Server() {
    if (!m_pServer) {
        CStoreResult result;
        m_pServer = OpenPgStore(m_conninfo, result);
        if (!m_pServer) {
            m_note = "The lab server cannot be read, so this shows this PC's readings only: " +
                     result.message;
        }
    }
    return m_pServer.get();
}

void CLabStudySource::Lost(const CStoreResult& result) {
    m_pServer.reset();
    m_note = "The lab server cannot be read, so this shows this PC's readings only: " +
             result.message;
}

// A failed query leaves m_note as it was. This PC's own chain is passed over, since ReadStudy
// counts its rows itself.
void CLabStudySource::NoteWaiting() {
    std::vector<CPgOrigin> origins;
    if (!m_pServer || !m_pServer->ReadOrigins(origins).Ok()) {
        return;
    }
    std::int64_t others = 0;
    std::string hosts;
    std::int64_t lastReport = 0;
    for (const CPgOrigin& o : origins) {
        if (o.origin == m_local.Origin() || o.Waiting() == 0) {
            continue;
        }
        others += o.Waiting();
        hosts += (hosts.empty() ? "" : ", ") + o.host;
        lastReport = std::max(lastReport, o.reportedUtcMs);
    }
    if (others > 0) {
        m_note = "The figures lack " + std::to_string(others) +
                 " rows still waiting on " + hosts + " (as each PC last told the server, " +
                 IsoDate(lastReport, UtcOffsetMinutes(lastReport / 1000)) + " " +
                 IsoTime(lastReport, UtcOffsetMinutes(lastReport / 1000)) + ").";
    }
}

bool CLabStudySource::ListStudies(std::vector<std::string>& out, std::string& error) {
    std::vector<std::string> local;
    const CStoreResult own = m_local.ListStudies(local);
    if (!own.Ok()) {
        error = own.message;
        return false;
    }
    m_note.clear();
    // The set merges names known to both stores and sorts them.
    std::set<std::string> all(local.begin(), local.end());
    if (CPgStore* server = Server(); server != nullptr) {
        std::vector<std::string> remote;
        const CStoreResult r = server->ListStudies(remote);
        if (r.Ok()) {
            all.insert(remote.begin(), remote.end());
        } else {
            Lost(r);
        }
    }
    out.assign(all.begin(), all.end());
    error.clear();
    return true;
}

bool CLabStudySource::ReadStudy(const std::string& study, CStudyData& out, std::string& error) {
    m_note.clear();
    CStudyRows local;
    const CStoreResult own = m_local.ReadStudy(study, local);
    if (!own.Ok()) {
        error = own.message;
        return false;
    }
    CStudyRows rows;
    CChainLink head; // what the server holds of this PC's chain
    bool fromServer = false;
    if (CPgStore* server = Server(); server != nullptr) {
        CStoreResult r = server->ReadStudy(study, rows);
        if (r.Ok()) {
            r = server->ChainHead(m_local.Origin(), head);
        }
        fromServer = r.Ok();
        if (!fromServer) {
            Lost(r);
            // The study may have been read before ChainHead failed; dropping its rows keeps the
            // figures in step with the note, which promises this PC's readings only.
            rows = {};
        }
    }
    // This PC's rows the server does not hold yet (all of them when it cannot be read).
    std::int64_t ownWaiting = 0;
    // With the server's head at 40, this PC's row 41 is added and row 40 is not. Rows of other
    // origins pass here and are left to the id check.
    auto waiting = [&](const CChainLink& link) {
        return !fromServer || link.origin != m_local.Origin() || link.seq > head.seq;
    };
    std::set<std::string> ids;
    for (const CStudyMeasurement& m : rows.measurements) {
        ids.insert(m.id);
    }
    for (const CStudyEvent& e : rows.events) {
        ids.insert(e.id);
    }
    for (CStudyMeasurement& m : local.measurements) {
        if (waiting(m.link) && ids.insert(m.id).second) {
            ownWaiting += fromServer ? 1 : 0;
            rows.measurements.push_back(std::move(m));
        }
    }
    // Events are added but not counted, as the note speaks of readings.
    for (CStudyEvent& e : local.events) {
        if (waiting(e.link) && ids.insert(e.id).second) {
            rows.events.push_back(std::move(e));
        }
    }
    // The store's own order: the PC's time, then chain order.
    auto byTime = [](const auto& a, const auto& b) {
        return std::tie(a.utcMs, a.link.origin, a.link.seq) <
               std::tie(b.utcMs, b.link.origin, b.link.seq);
    };
    // Local rows were appended after the server's, so neither list is in order before this.
    std::stable_sort(rows.measurements.begin(), rows.measurements.end(), byTime);
    std::stable_sort(rows.events.begin(), rows.events.end(), byTime);
    if (fromServer) {
        NoteWaiting();
        // Rows waiting on other PCs take precedence; only one note is shown.
        if (ownWaiting > 0 && m_note.empty()) {
            m_note = "Shown with " + std::to_string(ownWaiting) +
                     " readings of this PC that have not reached the lab server yet.";
        }
    }
    out = StudyDataOf(study, rows);
    error.clear();
    return true;
}

// The change shows at the next read, as a local event beyond the server's head.
bool CLabStudySource::AppendChange(const std::string& study, const std::string& kind,
                                   const std::string& target, const std::string& value,
                                   const std::string& reason, std::string& error) {
    return m_writer.AppendChange(study, kind, target, value, reason, error);
}
