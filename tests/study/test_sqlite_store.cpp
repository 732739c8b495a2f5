// The SQLite engine on real files: rows come back as written, the chain links them, the
// store refuses changes, several objects share one file, and files that are not a store
// are refused untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "store_fixture.h"
#include "platform/paths.h"
#include "study/record_verify.h"
#include "study/sha256.h"
#include "study/sqlite_store.h"
#include "study/study_chain.h"
#include "study/study_files.h"
#include "study/study_session.h"

namespace {

std::unique_ptr<IStudyStore> Open(const std::string& path, CSqliteOpenOptions options = {}) {
    CStoreResult result;
    auto store = OpenSqliteStore(path, result, options);
    EXPECT_TRUE(result.Ok()) << result.message;
    return store;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(SqliteStore, RowsComeBackWithEveryFieldAndChained) {
    CTempFolder dir;
    const std::string path = dir / "sub/study.sqlite";
    auto store = Open(path);
    ASSERT_TRUE(store);

    CStudyMeasurement a = SampleMeasurement(0);
    CStudyMeasurement b = SampleMeasurement(1);
    b.error = 3;
    b.sbp = b.mbp = b.dbp = STUDY_NO_VALUE; // an error result shows no pressures
    b.saved = false;
    b.dataFile.clear();
    b.dataSha256.clear();
    bool stored = false;
    ASSERT_TRUE(store->AppendMeasurement(a, stored).Ok());
    EXPECT_TRUE(stored);
    ASSERT_TRUE(store->AppendMeasurement(b, stored).Ok());
    CStudyEvent e = SampleEvent(STUDY_EVENT_EXCLUDE, a.id, "moved during the reading");
    ASSERT_TRUE(store->AppendEvent(e, stored).Ok());

    EXPECT_EQ(a.link.seq, 1);
    EXPECT_EQ(a.link.prevHash, kChainStart);
    EXPECT_EQ(b.link.seq, 2);
    EXPECT_EQ(b.link.prevHash, a.link.rowHash);
    EXPECT_EQ(e.link.seq, 3);
    EXPECT_EQ(e.link.prevHash, b.link.rowHash);
    EXPECT_EQ(a.link.rowHash, Sha256Hex(CanonicalMeasurement(a)));
    EXPECT_EQ(a.link.origin, store->Origin());

    CStudyRows rows;
    ASSERT_TRUE(store->ReadMonitorRows("labpc", 2, 0, INT64_MAX, rows).Ok());
    ASSERT_EQ(rows.measurements.size(), 2u);
    EXPECT_EQ(rows.measurements[0], a);
    EXPECT_EQ(rows.measurements[1], b);
    ASSERT_EQ(rows.events.size(), 1u);
    EXPECT_EQ(rows.events[0], e);

    // Another PC's rows and another monitor's are not this monitor's.
    EXPECT_TRUE(store->ReadMonitorRows("otherpc", 2, 0, INT64_MAX, rows).Ok());
    EXPECT_TRUE(rows.measurements.empty());
    EXPECT_TRUE(store->ReadMonitorRows("labpc", 5, 0, INT64_MAX, rows).Ok());
    EXPECT_TRUE(rows.measurements.empty());
    EXPECT_TRUE(rows.events.empty());

    ASSERT_TRUE(store->ReadStudy("S-12", rows).Ok());
    EXPECT_EQ(rows.measurements.size(), 2u);
    EXPECT_EQ(rows.events.size(), 1u);
    std::vector<std::string> studies;
    ASSERT_TRUE(store->ListStudies(studies).Ok());
    EXPECT_EQ(studies, std::vector<std::string>{"S-12"});

    // Reopened: the same rows, the chain goes on where it stopped.
    store.reset();
    store = Open(path);
    ASSERT_TRUE(store);
    CStudyMeasurement c = SampleMeasurement(2);
    ASSERT_TRUE(store->AppendMeasurement(c, stored).Ok());
    EXPECT_EQ(c.link.seq, 4);
    EXPECT_EQ(c.link.prevHash, e.link.rowHash);
}

TEST(SqliteStore, TheIdDecidesARowIsWrittenOnce) {
    CTempFolder dir;
    auto store = Open(dir / "study.sqlite");
    ASSERT_TRUE(store);
    CStudyMeasurement a = SampleMeasurement(0);
    bool stored = false;
    ASSERT_TRUE(store->AppendMeasurement(a, stored).Ok());
    EXPECT_TRUE(stored);
    CStudyMeasurement again = a;
    ASSERT_TRUE(store->AppendMeasurement(again, stored).Ok());
    EXPECT_FALSE(stored);
    CStudyEvent e = SampleEvent(STUDY_EVENT_NEW_SET, "set-2");
    CStudyEvent e2 = e;
    ASSERT_TRUE(store->AppendEvent(e, stored).Ok());
    ASSERT_TRUE(store->AppendEvent(e2, stored).Ok());
    EXPECT_FALSE(stored);
    CStudyRows rows;
    ASSERT_TRUE(store->ReadAll(rows).Ok());
    EXPECT_EQ(rows.measurements.size(), 1u);
    EXPECT_EQ(rows.events.size(), 1u);
}

TEST(SqliteStore, UpdateAndDeleteAreRefused) {
    CTempFolder dir;
    const std::string path = dir / "study.sqlite";
    {
        auto store = Open(path);
        ASSERT_TRUE(store);
        CStudyMeasurement a = SampleMeasurement(0);
        CStudyEvent e = SampleEvent(STUDY_EVENT_EXCLUDE, a.id);
        bool stored = false;
        ASSERT_TRUE(store->AppendMeasurement(a, stored).Ok());
        ASSERT_TRUE(store->AppendEvent(e, stored).Ok());
    }
    for (const char* sql : {
             "UPDATE measurements SET sbp = 99",
             "DELETE FROM measurements",
             "UPDATE events SET reason = 'none'",
             "DELETE FROM events",
             "UPDATE store_meta SET value = 'x'",
             "DELETE FROM schema_versions",
         }) {
        EXPECT_NE(RawExec(path, sql).find("append-only"), std::string::npos) << sql;
    }
    auto store = Open(path);
    CStudyRows rows;
    ASSERT_TRUE(store->ReadAll(rows).Ok());
    ASSERT_EQ(rows.measurements.size(), 1u);
    EXPECT_EQ(rows.measurements[0].sbp, SampleMeasurement(0).sbp);
    EXPECT_EQ(rows.events.size(), 1u);
}

TEST(SqliteStore, AnOlderStoreIsBroughtUpToDateAndANewerOneRefused) {
    CTempFolder dir;
    const std::string path = dir / "study.sqlite";
    CSqliteOpenOptions old;
    old.createVersion = 1;
    std::string origin;
    {
        auto store = Open(path, old);
        ASSERT_TRUE(store);
        origin = store->Origin();
    }
    // A row as a program of schema version 1 wrote it: no monitor number.
    CStudyMeasurement a = SampleMeasurement(0);
    a.number = 0;
    a.link = {origin, 1, kChainStart, ""};
    a.link.rowHash = MeasurementHash(a);
    ASSERT_EQ(RawExec(path, "INSERT INTO measurements VALUES ('" + a.id + "', '" + origin +
                                "', 1, '" + kChainStart + "', '" + a.link.rowHash +
                                "', 'labpc', 'tech', 2, 'NX7B V2.05', " + std::to_string(a.utcMs) +
                                ", 60, '261218140307', 'A7', 'S-12', '25 g', 'M 8w', '" +
                                a.comment.substr(0, a.comment.find('"')) + "\"quoted\"', " +
                                std::to_string(a.sbp) + ", " + std::to_string(a.mbp) + ", " +
                                std::to_string(a.dbp) + ", " + std::to_string(a.rate) +
                                ", 0, 1, 1, '" + a.dataFile + "', '" + a.dataSha256 +
                                "', 'set-1', 1)"),
              "");
    EXPECT_EQ(SqliteStoreVersion(path), 1);
    {
        auto store = Open(path);
        ASSERT_TRUE(store);
        EXPECT_EQ(SqliteStoreVersion(path), STUDY_SCHEMA_VERSION);
        CStudyRows rows;
        ASSERT_TRUE(store->ReadStudy("S-12", rows).Ok());
        ASSERT_EQ(rows.measurements.size(), 1u);
        EXPECT_EQ(rows.measurements[0], a);
    }
    // A later program's store: refused, and left exactly as it was.
    ASSERT_EQ(RawExec(path, "INSERT INTO schema_versions VALUES (99, 0)"), "");
    const std::string before = FileBytes(path);
    CStoreResult result;
    EXPECT_FALSE(OpenSqliteStore(path, result));
    EXPECT_EQ(result.status, EStoreStatus::Newer);
    EXPECT_NE(result.message.find("newer version"), std::string::npos) << result.message;
    EXPECT_EQ(FileBytes(path), before);
}

namespace {

// The first column of each row sql gives, as bytes.
std::vector<std::string> RawColumn(const std::string& path, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, sql.c_str(),
            [](void* to, int, char** values, char**) {
                static_cast<std::vector<std::string>*>(to)->push_back(values[0] ? values[0] : "");
                return 0;
            },
            &out, nullptr);
    }
    sqlite3_close_v2(db);
    return out;
}

} // namespace

// A path is bytes: it comes back exactly from the row and from a later save's event, kept as
// UTF-8 text (as itself when it reads as itself); a row an older program wrote, whose path
// holds a backslash as text, reads literally as before and its hash still holds.
TEST(SqliteStore, ADataFilesPathComesBackAsItsBytesAndAnOlderRowReadsAsWritten) {
    CTempFolder dir;
    const std::string path = dir / "study.sqlite";
    const std::vector<std::string> paths = PathsAsBytes();
    std::vector<CStudyMeasurement> written;
    {
        auto store = Open(path);
        ASSERT_TRUE(store);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            CStudyMeasurement m = SampleMeasurement(static_cast<int>(i));
            m.dataFile = paths[i];
            CStudyEvent e = SampleEvent(STUDY_EVENT_FILE_SAVED, m.id);
            e.value = SavedFileValue(m.dataSha256, paths[i]);
            bool stored = false;
            ASSERT_TRUE(store->AppendMeasurement(m, stored).Ok());
            ASSERT_TRUE(store->AppendEvent(e, stored).Ok());
            written.push_back(m);
        }
    }
    CStudyRows rows;
    ASSERT_TRUE(Open(path)->ReadAll(rows).Ok());
    ASSERT_EQ(rows.measurements.size(), paths.size());
    ASSERT_EQ(rows.events.size(), paths.size());
    const std::vector<std::string> texts =
        RawColumn(path, "SELECT data_file FROM measurements ORDER BY seq");
    const std::vector<std::string> marks =
        RawColumn(path, "SELECT data_file_escaped FROM measurements ORDER BY seq");
    ASSERT_EQ(texts.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(rows.measurements[i], written[i]) << i;
        std::string sha, file;
        ASSERT_TRUE(ParseSavedFileValue(rows.events[i].value, sha, file)) << i;
        EXPECT_EQ(file, paths[i]) << i;
        EXPECT_TRUE(IsUtf8Text(texts[i]) && IsUtf8Text(rows.events[i].value)) << i;
        EXPECT_EQ(marks[i], i < 2 ? "0" : "1") << i;
        if (i < 2) {
            EXPECT_EQ(texts[i], paths[i]) << "a plain path is kept as it is";
        }
    }

    // Schema version 3, before the mark: a backslash in the path was only ever text.
    const std::string oldPath = dir / "old.sqlite";
    CSqliteOpenOptions old;
    old.createVersion = 3;
    std::string origin;
    {
        auto store = Open(oldPath, old);
        ASSERT_TRUE(store);
        origin = store->Origin();
    }
    CStudyMeasurement a = SampleMeasurement(0);
    a.dataFile = "/data/old \\xE9\\\\.001";
    a.link = {origin, 1, kChainStart, ""};
    a.link.rowHash = MeasurementHash(a);
    CStudyEvent e = SampleEvent(STUDY_EVENT_FILE_SAVED, a.id);
    e.value = std::string(64, 'b') + " " + a.dataFile;
    e.link = {origin, 2, a.link.rowHash, ""};
    e.link.rowHash = EventHash(e);
    const auto q = [](const std::string& text) { return "'" + text + "'"; };
    const auto n = [](long long v) { return std::to_string(v); };
    ASSERT_EQ(RawExec(oldPath,
                      "INSERT INTO measurements (id, origin, seq, prev_hash, row_hash, host, os_user,"
                      " device, device_version, utc_ms, utc_offset_min, monitor_stamp, animal,"
                      " study, weight, sex_age, comment, sbp, mbp, dbp, pulse_rate, error_code,"
                      " kept, saved, data_file, data_sha256, set_id, preliminary, monitor_number)"
                      " VALUES (" +
                          q(a.id) + "," + q(origin) + ",1," + q(kChainStart) + "," +
                          q(a.link.rowHash) + "," + q(a.host) + "," + q(a.user) + "," +
                          n(a.device) + "," + q(a.deviceVersion) + "," + n(a.utcMs) + "," +
                          n(a.utcOffsetMin) + "," + q(a.stamp) + "," + q(a.animal) + "," +
                          q(a.study) + "," + q(a.weight) + "," + q(a.sexAge) + "," +
                          q(a.comment) + "," + n(a.sbp) + "," + n(a.mbp) + "," + n(a.dbp) + "," +
                          n(a.rate) + ",0,1,1," + q(a.dataFile) + "," + q(a.dataSha256) + "," +
                          q(a.setId) + "," + n(a.preliminary ? 1 : 0) + "," + n(a.number) + ");" +
                          "INSERT INTO events VALUES (" + q(e.id) + "," + q(origin) + ",2," +
                          q(e.link.prevHash) + "," + q(e.link.rowHash) + "," + q(e.host) + "," +
                          q(e.user) + "," + n(e.device) + "," + n(e.utcMs) + "," +
                          n(e.utcOffsetMin) + "," + q(e.kind) + "," + q(e.study) + "," +
                          q(e.target) + "," + q(e.value) + "," + q(e.reason) + ")"),
              "");
    auto store = Open(oldPath);
    ASSERT_TRUE(store);
    CStudyRows oldRows;
    ASSERT_TRUE(store->ReadAll(oldRows).Ok());
    ASSERT_EQ(oldRows.measurements.size(), 1u);
    ASSERT_EQ(oldRows.events.size(), 1u);
    EXPECT_EQ(oldRows.measurements[0], a);
    EXPECT_EQ(oldRows.events[0], e);
    std::string sha, file;
    ASSERT_TRUE(ParseSavedFileValue(oldRows.events[0].value, sha, file));
    EXPECT_EQ(file, a.dataFile);
    EXPECT_TRUE(VerifyStudyRecord(*store).ok) << VerifyStudyRecord(*store).Summary();
}

TEST(SqliteStore, FilesThatAreNotAStoreAreRefusedUntouched) {
    CTempFolder dir;
    // Another program's database.
    const std::string other = dir / "other.sqlite";
    ASSERT_EQ(RawExec(other, "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('keep')"), "");
    const std::string otherBytes = FileBytes(other);
    // A FIFO, a link to a store, a folder, garbage.
    const std::string fifo = dir / "fifo.sqlite";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string real = dir / "real.sqlite";
    ASSERT_TRUE(Open(real));
    const std::string link = dir / "link.sqlite";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    const std::string folder = dir / "folder.sqlite";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string garbage = dir / "garbage.sqlite";
    std::ofstream(garbage) << std::string(5000, 'x');
    const std::string garbageBytes = FileBytes(garbage);

    const struct {
        std::string path;
        EStoreStatus status;
        const char* says;
    } cases[] = {
        {other, EStoreStatus::NotAStore, "another program's database"},
        {fifo, EStoreStatus::BadFile, "FIFO"},
        {link, EStoreStatus::BadFile, "symbolic link"},
        {folder, EStoreStatus::BadFile, "folder"},
        {garbage, EStoreStatus::Corrupt, "not a database"},
    };
    for (const auto& c : cases) {
        CStoreResult result;
        EXPECT_FALSE(OpenSqliteStore(c.path, result)) << c.path;
        EXPECT_EQ(result.status, c.status) << c.path;
        EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
        EXPECT_NE(result.message.find(c.path), std::string::npos) << result.message;
    }
    EXPECT_EQ(FileBytes(other), otherBytes);
    EXPECT_EQ(FileBytes(garbage), garbageBytes);
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST(SqliteStore, TwoObjectsOnOneFileShareOneChain) {
    CTempFolder dir;
    const std::string path = dir / "study.sqlite";
    auto first = Open(path);
    auto second = Open(path);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Origin(), second->Origin());
    std::string prev = kChainStart;
    for (int i = 0; i < 10; ++i) {
        CStudyMeasurement m = SampleMeasurement(i, i % 2 == 0 ? 2 : 5);
        bool stored = false;
        ASSERT_TRUE((i % 2 == 0 ? first : second)->AppendMeasurement(m, stored).Ok());
        EXPECT_EQ(m.link.seq, i + 1);
        EXPECT_EQ(m.link.prevHash, prev);
        prev = m.link.rowHash;
    }
    CStudyRows rows;
    ASSERT_TRUE(first->ReadMonitorRows("labpc", 5, 0, INT64_MAX, rows).Ok());
    EXPECT_EQ(rows.measurements.size(), 5u);
}

TEST(StudySession, ADayComesBackWithItsSetsExclusionsAndANewSetStarted) {
    CTempFolder dir;
    CStoreResult result;
    auto store = OpenSqliteStore(dir / "study.sqlite", result);
    ASSERT_TRUE(store) << result.message;
    // Set 1: three of A7 (the second excluded, the third excluded and included again); one
    // result not kept; set 2: one more of A7 after "New set"; then "New set" again.
    std::vector<CStudyMeasurement> rows;
    for (int i = 0; i < 5; ++i) {
        CStudyMeasurement m = SampleMeasurement(i);
        m.kept = i != 3;
        m.setId = i < 4 ? "set-1" : "set-2";
        bool stored = false;
        ASSERT_TRUE(store->AppendMeasurement(m, stored).Ok());
        rows.push_back(m);
    }
    auto event = [&](const char* kind, const std::string& target, std::int64_t ms) {
        CStudyEvent e = SampleEvent(kind, target, "why");
        e.utcMs = ms;
        bool stored = false;
        ASSERT_TRUE(store->AppendEvent(e, stored).Ok());
    };
    event(STUDY_EVENT_EXCLUDE, rows[1].id, rows[4].utcMs + 1);
    event(STUDY_EVENT_EXCLUDE, rows[2].id, rows[4].utcMs + 2);
    event(STUDY_EVENT_INCLUDE, rows[2].id, rows[4].utcMs + 3);
    event(STUDY_EVENT_NEW_SET, "set-2", rows[3].utcMs + 1);
    event(STUDY_EVENT_NEW_SET, "set-3", rows[4].utcMs + 4);

    CStudyRows read;
    ASSERT_TRUE(store->ReadMonitorRows("labpc", 2, 0, INT64_MAX, read).Ok());
    const CRestoredDay day = RestoreDay(read);
    ASSERT_EQ(day.rows.size(), 4u) << "only the kept ones";
    EXPECT_EQ(day.rows[0].history.number, 1u);
    EXPECT_EQ(day.rows[0].history.rate, rows[0].rate);
    EXPECT_EQ(day.rows[0].session.comment, rows[0].comment);
    EXPECT_FALSE(day.rows[0].excluded);
    EXPECT_TRUE(day.rows[1].excluded);
    EXPECT_FALSE(day.rows[2].excluded);
    EXPECT_TRUE(day.newSetPending);
    EXPECT_EQ(day.pendingSetId, "set-3");

    // The session log puts them in the sets the record says, whatever the animal numbers.
    CSessionLog log;
    for (const CRestoredRow& r : day.rows) {
        log.Append(r.session);
    }
    EXPECT_EQ(log.SetStart(2), 0u);
    EXPECT_EQ(log.SetStart(3), 3u);
    EXPECT_TRUE(log.IsPreliminary(3, 1));
    EXPECT_TRUE(log.Record(1).excluded);
}
