// The recorder on stores that cannot be written: locked by another process, on a full file
// system, read-only, garbage, another program's database. Each time the user is told why,
// the rows wait in the outbox, and once the store works every row is in it exactly once.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store_fixture.h"
#include "study/record_verify.h"
#include "study/sqlite_store.h"
#include "study/study_outbox.h"
#include "study/study_recorder.h"

namespace {

// A path that cannot be opened reads as an empty string, not as a failure.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every measurement in the store, checked to be there once each, and the chain whole.
std::multiset<std::string> StoredIds(const std::string& path) {
    CStoreResult result;
    auto store = OpenSqliteStore(path, result);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; the early return below stands in for it.
    EXPECT_TRUE(store) << result.message;
    // A multiset keeps duplicates: a row stored twice gives its id a count of 2 and makes the size
    // one too large, where a set would hide it.
    std::multiset<std::string> ids;
    if (!store) {
        return ids;
    }
    CStudyRows rows;
    EXPECT_TRUE(store->ReadAll(rows).Ok());
    for (const CStudyMeasurement& m : rows.measurements) {
        ids.insert(m.id);
    }
    for (const CStudyEvent& e : rows.events) {
        ids.insert(e.id);
    }
    const CVerifyReport report = VerifyStudyRecord(*store);
    EXPECT_TRUE(report.ok) << report.Summary();
    return ids;
}

// Holds the store's write lock from another process until Release.
class CLockHolder {
public:
    // Starts the helper with its stdin and stdout on two pipes and returns after reading its
    // "locked" line, so the lock is already held when the test makes its next call.
    explicit CLockHolder(const std::string& path) {
        int toChild[2];
        int fromChild[2];
        EXPECT_EQ(pipe(toChild), 0);
        EXPECT_EQ(pipe(fromChild), 0);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            // The child must not keep its own copy of this write end: while one is open, its stdin
            // never reaches end of file and Release would wait forever.
            close(toChild[1]);
            close(fromChild[0]);
            execl(TENVRA_STORE_WRITER, TENVRA_STORE_WRITER, "--lock", path.c_str(), nullptr);
            // Reached only if execl fails. _exit skips the exit handlers and buffered output
            // copied from the test process; the parent then reads 0 bytes instead of 7 and reports
            // it.
            _exit(127);
        }
        close(toChild[0]);
        // With the parent's copy of the write end closed, a child that dies early ends the read
        // below instead of leaving it blocked.
        close(fromChild[1]);
        char text[8] = {};
        // Blocks until the child writes. Seven bytes are "locked" and its line break; the eighth
        // byte of text stays zero and ends the string.
        EXPECT_EQ(read(fromChild[0], text, 7), 7);
        EXPECT_STREQ(text, "locked\n");
        close(fromChild[0]);
        // Kept open for as long as the lock is wanted; closing it is the signal to let go.
        m_release = toChild[1];
    }
    ~CLockHolder() { Release(); }
    // Closing the pipe gives the child end of file on its stdin, and waitpid returns only when the
    // process has ended, so its file locks are gone by then.
    void Release() {
        if (m_pid > 0) {
            close(m_release);
            waitpid(m_pid, nullptr, 0);
            // Makes a second call do nothing: the destructor after an explicit Release neither
            // closes the descriptor again nor waits for a process already collected.
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
};

} // namespace

TEST(StudyRecorder, ALockedStoreLetsTheRowsWaitAndTakesThemOnceUnlocked) {
    CTempFolder dir;
    const std::string path = dir / "study.sqlite";
    CStudyRecorder recorder(path, path + ".outbox", 100);
    std::vector<CStudyMeasurement> rows;
    for (int i = 0; i < 4; ++i) {
        rows.push_back(SampleMeasurement(i));
    }
    // Stored before the lock is taken, so the store already exists when the helper is told to lock
    // it.
    EXPECT_EQ(recorder.RecordMeasurement(rows[0]).written, 1u);
    {
        // Lives to the end of this block; its destructor unlocks the store before row 3 is
        // recorded.
        CLockHolder lock(path);
        for (int i = 1; i < 3; ++i) {
            const CRecordOutcome o = recorder.RecordMeasurement(rows[static_cast<std::size_t>(i)]);
            EXPECT_EQ(o.status, EStoreStatus::Busy)
                << i << " " << o.problem << " " << o.waiting << " " << o.written;
            EXPECT_NE(o.problem.find("locked by another program"), std::string::npos) << o.problem;
            EXPECT_NE(o.problem.find(path + ".outbox"), std::string::npos) << o.problem;
            // Row 0 is in the store, so after row 1 one row waits and after row 2 two do.
            EXPECT_EQ(o.waiting, static_cast<std::size_t>(i));
        }
        // On disk too: a copy started now would find them.
        CStudyOutbox other(path + ".outbox");
        // A second object on the same path knows nothing of the recorder's memory, so the 2 can
        // only come from the file.
        EXPECT_EQ(other.Load(), 2u);
    }
    const CRecordOutcome o = recorder.RecordMeasurement(rows[3]);
    EXPECT_TRUE(o.problem.empty()) << o.problem;
    // One call writes the backlog as well: rows 1 and 2 from the outbox and row 3 itself.
    EXPECT_EQ(o.written, 3u);
    EXPECT_EQ(o.waiting, 0u);
    EXPECT_NE(access((path + ".outbox").c_str(), F_OK), 0) << "the outbox is emptied";
    const std::multiset<std::string> ids = StoredIds(path);
    EXPECT_EQ(ids.size(), 4u);
    for (const CStudyMeasurement& m : rows) {
        EXPECT_EQ(ids.count(m.id), 1u);
    }
}

TEST(StudyRecorder, AGarbageStoreIsMovedAsideAndANewOneTakesTheRows) {
    CTempFolder dir;
    const std::string path = dir / "study.sqlite";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before it is read back.
    std::ofstream(path) << std::string(8192, '\x5a');
    const std::string garbage = FileBytes(path);
    CStudyRecorder recorder(path, path + ".outbox");
    const CStudyMeasurement m = SampleMeasurement(0);
    const CRecordOutcome o = recorder.RecordMeasurement(m);
    // Fatal, because the checks below use this path.
    ASSERT_FALSE(o.movedAside.empty());
    // rfind with start 0 can match only at the beginning, so this asks whether the new name starts
    // with the store's path and the damaged mark.
    EXPECT_EQ(o.movedAside.rfind(path + ".damaged-", 0), 0u) << o.movedAside;
    EXPECT_NE(o.problem.find(o.movedAside), std::string::npos) << o.problem;
    EXPECT_EQ(o.waiting, 0u);
    EXPECT_EQ(FileBytes(o.movedAside), garbage) << "never written over";
    EXPECT_EQ(StoredIds(path), std::multiset<std::string>{m.id});
}

TEST(StudyRecorder, AnotherProgramsDatabaseIsLeftAloneAndTheRowsWait) {
    CTempFolder dir;
    const std::string path = dir / "study.sqlite";
    ASSERT_EQ(RawExec(path, "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x')"), "");
    // Compared byte by byte after both refused rows: even a changed header or an added table would
    // show.
    const std::string before = FileBytes(path);
    CStudyRecorder recorder(path, path + ".outbox");
    const CStudyMeasurement a = SampleMeasurement(0);
    const CStudyEvent e = SampleEvent(STUDY_EVENT_EXCLUDE, a.id, "tail moved");
    CRecordOutcome o = recorder.RecordMeasurement(a);
    EXPECT_EQ(o.status, EStoreStatus::NotAStore);
    EXPECT_NE(o.problem.find("another program's database"), std::string::npos) << o.problem;
    o = recorder.RecordEvent(e);
    // The measurement and the event wait in the same outbox, hence 2.
    EXPECT_EQ(o.waiting, 2u);
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_TRUE(o.movedAside.empty());
    // The user moves the other program's file away; the next start finds the outbox.
    ASSERT_EQ(rename(path.c_str(), (path + ".mine").c_str()), 0);
    CStudyRecorder next(path, path + ".outbox");
    // No file is left under the store's name, so Start has to make a new store as well as write
    // the two waiting rows.
    o = next.Start();
    EXPECT_TRUE(o.problem.empty()) << o.problem;
    EXPECT_EQ(o.written, 2u);
    // The extra parentheses keep the preprocessor from taking the comma inside the braces as one
    // between macro arguments.
    EXPECT_EQ(StoredIds(path), (std::multiset<std::string>{a.id, e.id}));
}

TEST(StudyRecorder, AFullFileSystemLetsTheRowsWaitAndTakesThemOnceThereIsRoom) {
    CTempFolder dir;
    const std::string path = dir / "study.sqlite";
    const std::string outbox = dir / "outbox";
    {
        CStudyRecorder first(path, outbox);
        // Closed at the end of this block, so the child below opens the store itself rather than
        // inheriting an open one.
        ASSERT_EQ(first.RecordMeasurement(SampleMeasurement(0)).written, 1u);
    }
    // In a child: a file-size limit just above the store's size, its signal ignored, so each
    // write past it fails with EFBIG as on a full disk.
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            struct stat info {};
            stat((path + "-wal").c_str(), &info);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            const rlim_t saved = limit.rlim_cur;
            limit.rlim_cur = static_cast<rlim_t>(info.st_size) + 20000;
            setrlimit(RLIMIT_FSIZE, &limit);
            CStudyRecorder recorder(path, outbox);
            std::size_t waited = 0;
            bool toldFull = false;
            for (int i = 1; i <= 60; ++i) {
                CStudyMeasurement m = SampleMeasurement(i);
                // Sixty comments of 2000 bytes are 120000 bytes of text against 20000 bytes of
                // headroom, so the limit is met inside the loop.
                m.comment = std::string(2000, 'c');
                const CRecordOutcome o = recorder.RecordMeasurement(m);
                waited = o.waiting;
                // Stays true once set, and needs the status and the message to agree in the same
                // outcome.
                toldFull = toldFull || (o.status == EStoreStatus::Full &&
                                        o.problem.find("disk is full") != std::string::npos);
            }
            if (!toldFull || waited == 0) {
                std::fprintf(stderr, "not told: waited %zu\n", waited);
                // The exit code is how the child reports: 3 when the full disk was never told or
                // nothing waits at the end, 4 when Retry leaves rows or a problem, 0 when all went
                // well.
                _exit(3);
            }
            limit.rlim_cur = saved;
            setrlimit(RLIMIT_FSIZE, &limit);
            const CRecordOutcome o = recorder.Retry();
            _exit(o.waiting == 0 && o.problem.empty() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
    // One row from before the child and sixty from it. The limit and the ignored signal were set
    // in the child alone, so the parent reads the store under its own.
    EXPECT_EQ(StoredIds(path).size(), 61u);
    EXPECT_NE(access(outbox.c_str(), F_OK), 0);
}

TEST(StudyRecorder, AReadOnlyStoreLetsTheRowsWaitForTheNextStart) {
    CTempFolder dir;
    const std::string folder = dir / "store";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/study.sqlite";
    // The outbox gets a folder of its own, because the store's folder is about to lose its write
    // permission and the rows still need somewhere to wait.
    const std::string outboxFolder = dir / "outbox";
    ASSERT_EQ(mkdir(outboxFolder.c_str(), 0777), 0);
    // mkdir's mode is cut down by the umask, chmod's is not; the other user the child may become
    // must be able to create files here.
    ASSERT_EQ(chmod(outboxFolder.c_str(), 0777), 0);
    const std::string outbox = outboxFolder + "/study.outbox";
    {
        CStudyRecorder first(path, outbox);
        ASSERT_EQ(first.RecordMeasurement(SampleMeasurement(0)).written, 1u);
    }
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // The folder is closed too, since SQLite creates its journal files beside the database.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    // The other user needs search permission on the temporary folder to reach either path.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    // As a user without the right to write it (root writes anything: it becomes nobody).
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && setuid(65534) != 0) {
                // Without the switch root would write the store anyway, so a failed one gets its
                // own exit code instead of a misleading result.
                _exit(5);
            }
            CStudyRecorder recorder(path, outbox);
            CRecordOutcome o;
            for (int i = 1; i <= 3; ++i) {
                // The last outcome is the one judged: three refused rows must give 3 waiting, and
                // its message goes to stderr for the pattern in EXPECT_EXIT.
                o = recorder.RecordMeasurement(SampleMeasurement(i));
            }
            std::fprintf(stderr, "%s\n", o.problem.c_str());
            _exit(o.status == EStoreStatus::ReadOnly && o.waiting == 3 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "read-only");
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    CStudyRecorder next(path, outbox);
    // This recorder never saw the child's three rows; they reach it through the outbox file alone.
    const CRecordOutcome o = next.Start();
    EXPECT_EQ(o.written, 3u) << o.problem;
    EXPECT_EQ(StoredIds(path).size(), 4u);
}

TEST(StudyOutbox, RowsComeBackWholeAndACutLineIsDropped) {
    CTempFolder dir;
    const std::string path = dir / "outbox";
    CPendingRow m;
    m.measurement = SampleMeasurement(3);
    // A tab, a line break and a backslash would each upset a format of one line per row if they
    // were not escaped.
    m.measurement.comment = "tab\there\nnew line \\ back";
    // A missing value has to come back as missing, so one is put among the real ones.
    m.measurement.dbp = STUDY_NO_VALUE;
    CPendingRow e;
    e.isEvent = true;
    e.event = SampleEvent(STUDY_EVENT_EXCLUDE, m.measurement.id, "reason, with\ttab");
    {
        CStudyOutbox out(path);
        int error = 0;
        ASSERT_TRUE(out.Add(m, error));
        ASSERT_TRUE(out.Add(e, error));
    }
    // A kill in the middle of the next line.
    const std::string line = OutboxLine(m);
    // Half a line with no line break at its end, added behind two whole rows.
    std::ofstream(path, std::ios::app) << line.substr(0, line.size() / 2);
    CStudyOutbox back(path);
    // The torn line is neither counted nor allowed to spoil the two rows before it.
    ASSERT_EQ(back.Load(), 2u);
    EXPECT_EQ(back.Rows()[0].measurement, m.measurement);
    EXPECT_TRUE(back.Rows()[1].isEvent);
    EXPECT_EQ(back.Rows()[1].event, e.event);
    // The next row after the cut is read back too.
    int error = 0;
    CPendingRow n;
    n.measurement = SampleMeasurement(4);
    // Written behind the torn line. Were it simply joined to that fragment, the two would form one
    // unreadable line and the reload below would give 2, not 3.
    ASSERT_TRUE(back.Add(n, error));
    CStudyOutbox again(path);
    EXPECT_EQ(again.Load(), 3u);
    again.Drop(3);
    // With no rows left the file itself goes, as access failing shows.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(StudyRecorder, AnOutboxReplayedTwiceWritesEachRowOnce) {
    CTempFolder dir;
    const std::string path = dir / "study.sqlite";
    const std::string outbox = path + ".outbox";
    std::vector<CPendingRow> rows(3);
    {
        CStudyOutbox out(outbox);
        for (int i = 0; i < 3; ++i) {
            rows[static_cast<std::size_t>(i)].measurement = SampleMeasurement(i);
            int error = 0;
            out.Add(rows[static_cast<std::size_t>(i)], error);
        }
    }
    // Taken while all three rows wait, to be put back after they have been stored.
    const std::string saved = FileBytes(outbox);
    EXPECT_EQ(CStudyRecorder(path, outbox).Start().written, 3u);
    // As if killed after the rows were stored but before the outbox was emptied.
    std::ofstream(outbox) << saved;
    const CRecordOutcome o = CStudyRecorder(path, outbox).Start();
    // The store already holds these three ids, so nothing is written; the rows still count as done
    // and leave the outbox, which would otherwise offer them at each start.
    EXPECT_EQ(o.written, 0u);
    EXPECT_EQ(o.waiting, 0u);
    EXPECT_EQ(StoredIds(path).size(), 3u);
}
