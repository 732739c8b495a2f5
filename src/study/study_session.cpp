/*
 * Rebuilds a monitor's history and session rows from stored measurements and events, with
 * exclusions, later file saves and a set begun but not yet used. Events are replayed in list
 * order, so they must arrive in the order made.
 */
#include "study/study_session.h"

#include <unordered_map>

#include "study/study_files.h"

bool LatestExcluded(const std::vector<CStudyEvent>& events, const std::string& measurementId,
                    const CStudyEvent** latest) {
    // The last match in the list decides, whatever its time; with no match the reading counts as
    // not excluded and latest gets nullptr.
    const CStudyEvent* found = nullptr;
    for (const CStudyEvent& e : events) {
        if (e.target == measurementId &&
            (e.kind == STUDY_EVENT_EXCLUDE || e.kind == STUDY_EVENT_INCLUDE)) {
            found = &e;
        }
    }
    if (latest != nullptr) {
        *latest = found;
    }
    return found != nullptr && found->kind == STUDY_EVENT_EXCLUDE;
}

CRestoredDay RestoreDay(const CStudyRows& rows) {
    CRestoredDay day;
    std::unordered_map<std::string, bool> excluded;
    for (const CStudyEvent& e : rows.events) {
        if (e.kind == STUDY_EVENT_EXCLUDE || e.kind == STUDY_EVENT_INCLUDE) {
            excluded[e.target] = e.kind == STUDY_EVENT_EXCLUDE; // events come in order made
        }
    }
    const auto laterSaves = LaterSaves(rows.events);
    // The lowest possible time lets any new-set event count when no reading was kept.
    std::int64_t lastKeptMs = INT64_MIN;
    for (const CStudyMeasurement& m : rows.measurements) {
        if (!m.kept) {
            continue;
        }
        CRestoredRow r;
        r.error = m.error;
        r.history.number = static_cast<std::uint32_t>(m.number);
        r.history.rate = m.rate;
        r.history.sbp = m.sbp;
        r.history.mbp = m.mbp;
        r.history.dbp = m.dbp;
        r.history.time = m.stamp;
        CSessionRecord& s = r.session;
        s.id = m.id;
        s.setId = m.setId;
        s.stamp = m.stamp;
        s.animal = m.animal;
        s.study = m.study;
        s.weight = m.weight;
        s.sexAge = m.sexAge;
        s.comment = m.comment;
        s.rate = m.rate;
        s.sbp = m.sbp;
        s.mbp = m.mbp;
        s.dbp = m.dbp;
        s.error = m.error;
        s.dataFile = RecordedFileOf(m, laterSaves).path;
        const auto found = excluded.find(m.id);
        r.excluded = found != excluded.end() && found->second;
        s.excluded = r.excluded;
        r.preliminary = m.preliminary;
        day.rows.push_back(std::move(r));
        lastKeptMs = m.utcMs;
    }
    for (const CStudyEvent& e : rows.events) {
        // A new set is pending only if the last kept reading is not in it yet. The set id settles
        // a tie: an event at the same millisecond as that reading is ignored when the reading
        // already carries its id. Of several that qualify, the last one stands.
        if (e.kind == STUDY_EVENT_NEW_SET && e.utcMs >= lastKeptMs &&
            (day.rows.empty() || e.target != day.rows.back().session.setId)) {
            day.newSetPending = true;
            day.pendingSetId = e.target;
        }
    }
    return day;
}
