#pragma once
// What the writer thread does with each row of the study record: writes it to the store
// after every row still waiting, and when the store cannot be written keeps it waiting in
// the outbox (memory and disk) and says why. A damaged store is never written over: it is
// moved aside under its name and the time, a new store is started, and the outcome says
// where the old one is. Every other failure (locked, full, read-only, not a store, newer)
// leaves the file as it is and the rows wait until the store works again.
//
// Used by one thread at a time (the writer thread's jobs run one after another).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "study/sqlite_store.h"
#include "study/study_outbox.h"
#include "study/study_store.h"

struct CRecordOutcome {
    // Rows still waiting in the outbox after this call (0: all are in the store).
    std::size_t waiting = 0;
    // Rows written to the store by this call.
    std::size_t written = 0;
    // "" when the store works; else why it cannot be written and where the rows wait, for
    // the user.
    std::string problem;
    EStoreStatus status = EStoreStatus::Ok;
    // The path a damaged store was moved to by this call, "" when none was.
    std::string movedAside;
};

class CStudyRecorder {
public:
    // outboxPath "" keeps waiting rows in memory only.
    CStudyRecorder(std::string storePath, std::string outboxPath, int busyTimeoutMs = 2000);
    ~CStudyRecorder();
    CStudyRecorder(const CStudyRecorder&) = delete;
    CStudyRecorder& operator=(const CStudyRecorder&) = delete;

    const std::string& StorePath() const { return m_storePath; }
    const std::string& OutboxPath() const { return m_outbox.Path(); }

    // Takes the rows a previous run left in the outbox and writes what it can.
    CRecordOutcome Start();
    // Writes the row after every row waiting (or lets it wait).
    CRecordOutcome Record(const CPendingRow& row);
    CRecordOutcome RecordMeasurement(const CStudyMeasurement& row);
    CRecordOutcome RecordEvent(const CStudyEvent& row);
    // Tries again to write what waits.
    CRecordOutcome Retry();
    std::size_t Waiting() const { return m_outbox.Count(); }
    // The store's rows of one monitor in [fromUtcMs, toUtcMs) as ReadMonitorRows gives them,
    // with the rows still waiting in the outbox among them: what the program has taken. When
    // the store cannot be read, the waiting rows alone, and the result says why.
    CStoreResult ReadMonitorRows(const std::string& host, int device, std::int64_t fromUtcMs,
                                 std::int64_t toUtcMs, CStudyRows& out);

    // Closes the store (the next row opens it again); for tests that change the file.
    void Close() { m_store.reset(); }

private:
    bool EnsureOpen(CRecordOutcome& outcome);
    void Flush(CRecordOutcome& outcome);
    void Fail(const CStoreResult& result, CRecordOutcome& outcome);
    std::string MoveAside();

    std::string m_storePath;
    int m_busyTimeoutMs;
    CStudyOutbox m_outbox;
    std::unique_ptr<IStudyStore> m_store;
};

// The wall clock's time for a row: milliseconds since 1970 UTC (the system's real-time clock).
std::int64_t StudyNowMs();
