/*
 * Puts rows into the store in the order they come, with the outbox as the queue for what could not
 * be written. Record goes straight to the store only while that queue is empty; otherwise the row
 * joins it and Retry lets Flush replay it. EnsureOpen opens the store when a call needs it, and a
 * failed append goes through Fail, which closes it, so the next attempt begins with a fresh open.
 * One CRecordOutcome is passed down these calls and gathers what the user is told.
 */
#include "study/study_recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <set>
#include <sys/stat.h>

#include "platform/paths.h"
#include "study/study_time.h"

namespace {

bool Exists(const std::string& path) {
    // lstat does not follow links, so a symbolic link whose target is gone still counts as a taken
    // name.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

} // namespace

std::int64_t StudyNowMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Widened to 64 bits before multiplying, so a 32-bit tv_sec cannot overflow. The division
    // drops what is below a millisecond: 5 s and 999999999 ns give 5999.
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Opens nothing yet; the first call that needs the store does.
CStudyRecorder::CStudyRecorder(std::string storePath, std::string outboxPath, int busyTimeoutMs)
    : m_storePath(std::move(storePath)), m_busyTimeoutMs(busyTimeoutMs),
      m_outbox(std::move(outboxPath)) {}

CStudyRecorder::~CStudyRecorder() = default;

CRecordOutcome CStudyRecorder::Start() {
    m_outbox.Load();
    return Retry();
}

CRecordOutcome CStudyRecorder::RecordMeasurement(const CStudyMeasurement& row) {
    CPendingRow pending;
    pending.measurement = row;
    return Record(pending);
}

CRecordOutcome CStudyRecorder::RecordEvent(const CStudyEvent& row) {
    CPendingRow pending;
    pending.isEvent = true;
    pending.event = row;
    return Record(pending);
}

CRecordOutcome CStudyRecorder::Record(const CPendingRow& row) {
    CRecordOutcome outcome;
    // With rows waiting, a direct write would put this one ahead of them in the chain.
    if (m_outbox.Empty() && EnsureOpen(outcome)) {
        // The usual way: straight into the store, never through the outbox file.
        CPendingRow copy = row;
        bool stored = false;
        // The append fills in the row's link, so it gets a copy and the outbox later receives the
        // row as handed in.
        const CStoreResult r = copy.isEvent ? m_store->AppendEvent(copy.event, stored)
                                            : m_store->AppendMeasurement(copy.measurement, stored);
        if (r.Ok()) {
            outcome.written = stored ? 1 : 0;
            return outcome;
        }
        Fail(r, outcome);
    }
    int error = 0;
    m_outbox.Add(row, error);
    // An empty problem here means the store was not tried because rows were waiting. After a
    // failure that moved nothing, such as a locked store, the row just waits: trying again at once
    // could cost a second busy timeout.
    if (outcome.problem.empty() || !outcome.movedAside.empty()) {
        // Rows waited from before, or a damaged store was moved aside: into the store in order.
        CRecordOutcome rest = Retry();
        // Retry starts with a fresh outcome, so the first attempt's path and message are carried
        // over. Without this, a successful retry would hide that a damaged store was moved.
        if (rest.movedAside.empty()) {
            rest.movedAside = outcome.movedAside;
        }
        if (rest.problem.empty()) {
            rest.problem = outcome.problem;
            rest.status = outcome.status;
        }
        outcome = rest;
    }
    outcome.waiting = m_outbox.Count();
    if (outcome.waiting != 0 && !m_outbox.OnDisk()) {
        outcome.problem +=
            " The results wait in memory only (" +
            (m_outbox.Path().empty() ? std::string("no outbox file")
                                     : m_outbox.Path() + ": " + SystemErrorText(error)) +
            "): keep Tenvra7BU open until they are written.";
    }
    return outcome;
}

CRecordOutcome CStudyRecorder::Retry() {
    CRecordOutcome outcome;
    if (!m_outbox.Empty() && EnsureOpen(outcome)) {
        Flush(outcome);
    }
    outcome.waiting = m_outbox.Count();
    return outcome;
}

void CStudyRecorder::Flush(CRecordOutcome& outcome) {
    std::size_t done = 0;
    for (const CPendingRow& row : m_outbox.Rows()) {
        CPendingRow copy = row;
        bool stored = false;
        const CStoreResult r = copy.isEvent ? m_store->AppendEvent(copy.event, stored)
                                            : m_store->AppendMeasurement(copy.measurement, stored);
        if (!r.Ok()) {
            // If the third of five rows fails, done is 2: those two leave the outbox and the
            // failed row is next in line. The loop must not go on after the rows it walks have
            // changed, hence the return below.
            m_outbox.Drop(done);
            Fail(r, outcome);
            if (r.status == EStoreStatus::Corrupt && m_store == nullptr &&
                !outcome.movedAside.empty() && EnsureOpen(outcome)) {
                Flush(outcome); // into the new store
            }
            return;
        }
        // A row the store already had is done and leaves the outbox, but does not count as
        // written.
        done += 1;
        outcome.written += stored ? 1 : 0;
    }
    m_outbox.Drop(done);
}

// True means the store can be used, even when outcome.problem is set: after a damaged file was
// moved aside and a new store opened, the message about the old one stays.
bool CStudyRecorder::EnsureOpen(CRecordOutcome& outcome) {
    if (m_store) {
        return true;
    }
    CSqliteOpenOptions options;
    options.busyTimeoutMs = m_busyTimeoutMs;
    CStoreResult result;
    m_store = OpenSqliteStore(m_storePath, result, options);
    if (!m_store && result.status == EStoreStatus::Corrupt) {
        Fail(result, outcome);
        if (!outcome.movedAside.empty()) {
            m_store = OpenSqliteStore(m_storePath, result, options);
        }
    }
    if (!m_store) {
        Fail(result, outcome);
        return false;
    }
    return true;
}

void CStudyRecorder::Fail(const CStoreResult& result, CRecordOutcome& outcome) {
    // Closed before MoveAside renames the file, so it is not moved while still open here.
    m_store.reset();
    outcome.status = result.status;
    // One outcome moves a file aside at most once. If the move fails, or was already made, the
    // general message below is used.
    if (result.status == EStoreStatus::Corrupt && outcome.movedAside.empty()) {
        outcome.movedAside = MoveAside();
        if (!outcome.movedAside.empty()) {
            outcome.problem = "The study record " + m_storePath +
                              " was damaged. It has been moved aside to " + outcome.movedAside +
                              " and a new study record started.";
            return;
        }
    }
    outcome.problem = result.message + " The results wait in " +
                      (m_outbox.Path().empty() ? std::string("memory") : m_outbox.Path()) +
                      " and are written to the study record when it can be written again.";
}

std::string CStudyRecorder::MoveAside() {
    const std::int64_t now = StudyNowMs();
    const std::string stamp = IsoDate(now, UtcOffsetMinutes(now / 1000)) + "T" +
                              IsoTime(now, UtcOffsetMinutes(now / 1000));
    std::string aside = m_storePath + ".damaged-" + stamp;
    // rename would replace an existing file, so a free name is sought: the plain stamp, then "-2"
    // up to "-99". With all of them taken, the damaged file stays where it is.
    for (int n = 2; Exists(aside) && n < 100; ++n) {
        aside = m_storePath + ".damaged-" + stamp + "-" + std::to_string(n);
    }
    if (Exists(aside) || std::rename(m_storePath.c_str(), aside.c_str()) != 0) {
        return {};
    }
    // The journal files belong to the damaged file; a new store must not pick them up.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (Exists(m_storePath + suffix)) {
            // The suffix is kept on the new name, so the journal still matches its database when
            // the moved file is opened.
            std::rename((m_storePath + suffix).c_str(), (aside + suffix).c_str());
        }
    }
    return aside;
}

CStoreResult CStudyRecorder::ReadMonitorRows(const std::string& host, int device,
                                             std::int64_t fromUtcMs, std::int64_t toUtcMs,
                                             CStudyRows& out) {
    out = {};
    CRecordOutcome ignored;
    CStoreResult result;
    if (EnsureOpen(ignored)) {
        result = m_store->ReadMonitorRows(host, device, fromUtcMs, toUtcMs, out);
        if (!result.Ok()) {
            // Fail is not used for a failed read: the store is closed, but no file is moved and
            // the read's own message is returned.
            m_store.reset();
        }
    } else {
        result.status = ignored.status;
        result.message = ignored.problem;
    }
    // ids keeps a row found in both store and outbox from appearing twice; targets holds the
    // measurements and sets whose events belong in the answer.
    std::set<std::string> ids;
    std::set<std::string> targets;
    for (const CStudyMeasurement& m : out.measurements) {
        ids.insert(m.id);
        targets.insert(m.id);
        targets.insert(m.setId);
    }
    for (const CStudyEvent& e : out.events) {
        ids.insert(e.id);
    }
    for (const CPendingRow& row : m_outbox.Rows()) {
        const CStudyMeasurement& m = row.measurement;
        // The insert comes last, so a row of another monitor or time does not claim its id.
        if (!row.isEvent && m.host == host && m.device == device && m.utcMs >= fromUtcMs &&
            m.utcMs < toUtcMs && ids.insert(m.id).second) {
            out.measurements.push_back(m);
            targets.insert(m.id);
            targets.insert(m.setId);
        }
    }
    // A second pass, because targets must be complete before waiting events are matched against
    // it.
    for (const CPendingRow& row : m_outbox.Rows()) {
        const CStudyEvent& e = row.event;
        // A new set may have no measurement yet, so its event is matched by monitor and time
        // instead of by target.
        const bool newSet = e.kind == STUDY_EVENT_NEW_SET && e.host == host && e.device == device &&
                            e.utcMs >= fromUtcMs && e.utcMs < toUtcMs;
        if (row.isEvent && (targets.count(e.target) != 0 || newSet) && ids.insert(e.id).second) {
            out.events.push_back(e);
        }
    }
    // Stable, so within one millisecond stored rows stay ahead of waiting ones.
    std::stable_sort(
        out.measurements.begin(), out.measurements.end(),
        [](const CStudyMeasurement& a, const CStudyMeasurement& b) { return a.utcMs < b.utcMs; });
    std::stable_sort(out.events.begin(), out.events.end(),
                     [](const CStudyEvent& a, const CStudyEvent& b) { return a.utcMs < b.utcMs; });
    return result;
}
