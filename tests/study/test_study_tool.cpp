// tenvra-study as the user runs it: verify says OK on a whole store and names the first
// row a hand changed, removed, or whose data file changed, exiting 1; export writes one
// tidy row per measurement with its latest exclusion, read back with a CSV reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sys/wait.h>

#include "csv_reader.h"
#include "store_fixture.h"
#include "study/sha256.h"
#include "study/sqlite_store.h"
#include "study/study_files.h"
#include "study/study_recorder.h"

namespace {

// The starting status of -1 stays when the tool could not be started, so a check for any real exit
// code fails then.
struct CRun {
    int status = -1;
    std::string out;
};

// The shell splits args, so a path put in it must be free of spaces and quotes. Stderr is folded
// into stdout, so messages and normal output reach the tests as one text.
CRun RunTool(const std::string& args) {
    CRun run;
    FILE* p = popen((std::string(TENVRA_STUDY_TOOL) + " " + args + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t n = 0;
    // Reads to the end of the output before pclose, which waits for the process. Closing early
    // could cut a long export short. The append takes exactly n bytes, as the buffer is not
    // null-terminated.
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
        run.out.append(buffer, n);
    }
    const int status = pclose(p);
    // pclose returns a wait status, not the exit code itself. The code can be taken out only when
    // the process ended by exiting.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Five kept results with their data files, one error result not kept, an exclusion, and
// an exclusion taken back.
class StudyTool : public ::testing::Test {
protected:
    void SetUp() override { Build(); }
    // Can be called again within a test for an untouched store: it takes a new folder and refills
    // m_rows, so paths and ids read before the call must be read again. The recorder is local and
    // gone before the tool opens the store.
    void Build() {
        m_dir = std::make_unique<CTempFolder>();
        m_rows.clear();
        m_store = *m_dir / "study.sqlite";
        CStudyRecorder recorder(m_store, m_store + ".outbox");
        for (int i = 0; i < 5; ++i) {
            CStudyMeasurement m = SampleMeasurement(i);
            m.dataFile = *m_dir / ("A7-" + std::to_string(i) + ".001");
            const std::string bytes = "recording " + std::to_string(i);
            // The temporary stream closes at the end of this statement, so the whole file is on
            // disk before its measurement is recorded. The hash is taken from the same bytes.
            std::ofstream(m.dataFile) << bytes;
            m.dataSha256 = Sha256Hex(bytes);
            ASSERT_EQ(recorder.RecordMeasurement(m).written, 1u);
            m_rows.push_back(m);
        }
        // A result not kept, with an error and no file.
        CStudyMeasurement err = SampleMeasurement(5);
        err.error = 2;
        err.sbp = err.mbp = err.dbp = STUDY_NO_VALUE;
        err.kept = err.saved = false;
        err.dataFile.clear();
        err.dataSha256.clear();
        ASSERT_EQ(recorder.RecordMeasurement(err).written, 1u);
        m_rows.push_back(err);
        // The comma and the quotes in the reason make the export quote and escape this field.
        ASSERT_EQ(recorder
                      .RecordEvent(
                          SampleEvent(STUDY_EVENT_EXCLUDE, m_rows[1].id, "tail moved, \"twice\""))
                      .written,
                  1u);
        CStudyEvent again = SampleEvent(STUDY_EVENT_EXCLUDE, m_rows[2].id, "noise");
        ASSERT_EQ(recorder.RecordEvent(again).written, 1u);
        CStudyEvent back = SampleEvent(STUDY_EVENT_INCLUDE, m_rows[2].id, "looked again");
        // Recorded after the exclusion and dated one second later, so it is the latest of the two
        // by order and by time.
        back.utcMs = again.utcMs + 1000;
        ASSERT_EQ(recorder.RecordEvent(back).written, 1u);
    }

    // Drops the store's guard against changes, as a hand with the SQLite shell would.
    void Tamper(const std::string& sql) {
        // The triggers and the change go in one batch, and an empty string back means that all of
        // it ran. A second call on the same store would fail, since the triggers are already
        // dropped.
        ASSERT_EQ(RawExec(m_store, "DROP TRIGGER measurements_no_update;"
                                   "DROP TRIGGER measurements_no_delete;" +
                                       sql),
                  "");
    }

    std::unique_ptr<CTempFolder> m_dir;
    std::string m_store;
    // In the order recorded: m_rows[i] has seq i + 1 in the store and is table[i + 1] in the
    // export, below the header.
    std::vector<CStudyMeasurement> m_rows;
};

} // namespace

TEST_F(StudyTool, VerifySaysOkOnAWholeStore) {
    const CRun run = RunTool("verify --store " + m_store);
    EXPECT_EQ(run.status, 0) << run.out;
    // Five kept results and the error result make 6 measurements; two exclusions and one inclusion
    // make 3 events. The error result has no file, which leaves 5 to check.
    EXPECT_EQ(run.out, "OK: 6 measurements and 3 events in 1 chain, every hash matches; 5 data "
                       "files match their hashes.\n");
    // A data file that is gone is counted, not a break.
    ASSERT_EQ(std::remove(m_rows[4].dataFile.c_str()), 0);
    const CRun missing = RunTool("verify --store " + m_store);
    EXPECT_EQ(missing.status, 0) << missing.out;
    EXPECT_NE(missing.out.find("4 data files match their hashes, 1 not found"), std::string::npos)
        << missing.out;
}

TEST_F(StudyTool, VerifyNamesTheFirstBreakAndExitsOne) {
    struct CCase {
        const char* what;
        std::function<void()> tamper;
        // A function and not a string, because Build replaces m_rows before each case and the
        // expected id or path is known only after that.
        std::function<std::string()> names;
        const char* says;
    };
    // Changing seq 3 names m_rows[2], the changed row itself. Deleting seq 2 names m_rows[2] as
    // well: the deleted row can't be read any more, so the first row after the gap is reported.
    const std::vector<CCase> cases = {
        {"a value changed by hand",
         [&] { Tamper("UPDATE measurements SET sbp = 99 WHERE seq = 3"); },
         [&] { return m_rows[2].id; }, "content was changed"},
        {"a row removed", [&] { Tamper("DELETE FROM measurements WHERE seq = 2"); },
         [&] { return m_rows[2].id; }, "chain rows 2 to 2 are missing"},
        {"a data file changed", [&] { std::ofstream(m_rows[3].dataFile) << "edited"; },
         [&] { return m_rows[3].dataFile; }, "was changed after it was written"},
    };
    for (const CCase& c : cases) {
        Build();
        c.tamper();
        const CRun run = RunTool("verify --store " + m_store);
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.out;
        // rfind from position 0 finds the text only at the very start of the output.
        EXPECT_EQ(run.out.rfind("BROKEN: ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(c.names()), std::string::npos) << c.what << ": " << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.what << ": " << run.out;
        EXPECT_NE(run.out.find("2026-"), std::string::npos) << "ISO date: " << run.out;
    }
}

TEST_F(StudyTool, ExportWritesOneTidyRowPerMeasurement) {
    const std::string csvPath = *m_dir / "export.csv";
    const CRun run = RunTool("export --store " + m_store + " --output " + csvPath);
    ASSERT_EQ(run.status, 0) << run.out;
    std::ifstream in(csvPath, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    bool ok = false;
    const auto table = ReadCsv(text, ok);
    ASSERT_TRUE(ok);
    // The header and 6 measurements. The error result is exported too.
    ASSERT_EQ(table.size(), 7u);
    std::map<std::string, std::size_t> col;
    for (std::size_t i = 0; i < table[0].size(); ++i) {
        col[table[0][i]] = i;
    }
    // Looking up an absent name in col with [] would add it with index 0 and quietly read the
    // first column, so these names are checked beforehand.
    for (const char* name : {"id", "date", "time", "utc_offset_min", "pc_time", "pulse_rate",
                             "error_code", "saved", "data_sha256", "set_id", "preliminary",
                             "excluded", "exclusion_reason", "exclusion_by", "exclusion_time"}) {
        ASSERT_TRUE(col.count(name)) << name;
    }
    const auto& first = table[1];
    EXPECT_EQ(first[col["id"]], m_rows[0].id);
    EXPECT_EQ(first[col["date"]], "2026-12-11");
    EXPECT_EQ(first[col["time"]], "15:40:00");
    EXPECT_EQ(first[col["utc_offset_min"]], "60");
    EXPECT_EQ(first[col["pc_time"]], "2026-12-11T15:40:00.000+01:00");
    // The monitor's clock reads a week later than the PC's in this sample, so mixing up the two
    // columns would show.
    EXPECT_EQ(first[col["monitor_time"]], "2026-12-18 14:03:07");
    EXPECT_EQ(first[col["pulse_rate"]], std::to_string(m_rows[0].rate));
    EXPECT_EQ(first[col["comment"]], m_rows[0].comment) << "UTF-8 and quotes kept";
    EXPECT_EQ(first[col["preliminary"]], "1");
    EXPECT_EQ(first[col["excluded"]], "0");
    EXPECT_EQ(table[2][col["excluded"]], "1");
    EXPECT_EQ(table[2][col["exclusion_reason"]], "tail moved, \"twice\"");
    EXPECT_EQ(table[2][col["exclusion_by"]], "tech");
    // The first 16 characters reach to the minute; seconds and offset are not compared.
    EXPECT_EQ(table[2][col["exclusion_time"]].substr(0, 16), "2026-12-11T15:48");
    // Excluded and included again: the latest says.
    EXPECT_EQ(table[3][col["excluded"]], "0");
    // The reason is that of the latest event even when that event is an inclusion, so it can be
    // filled while excluded is 0.
    EXPECT_EQ(table[3][col["exclusion_reason"]], "looked again");
    const auto& err = table[6];
    EXPECT_EQ(err[col["error_code"]], "2");
    // STUDY_NO_VALUE is exported as an empty cell, not as a number that could be averaged in.
    EXPECT_EQ(err[col["sbp"]], "");
    EXPECT_EQ(err[col["saved"]], "0");
    EXPECT_EQ(err[col["kept"]], "0");
}

// A result whose data file could not be written, saved later with Save As: its row stays
// as written (saved 0) and an event names the file and its hash. The export gives it that
// file and when it was saved; verify checks the file against the event's hash.
TEST_F(StudyTool, AFileSavedLaterIsTheMeasurementsFileInTheExportAndVerify) {
    CStudyMeasurement lost = SampleMeasurement(6);
    lost.saved = false;
    lost.dataFile.clear();
    lost.dataSha256.clear();
    // The space, comma and quotes in the name test both splitting the event's value into hash and
    // path and quoting the path in the CSV.
    const std::string later = *m_dir / "elsewhere A7, \"6\".001";
    const std::string bytes = "recording 6";
    std::ofstream(later) << bytes;
    {
        // The recorder has a scope of its own so that it is gone before the tool reads the store.
        CStudyRecorder recorder(m_store, m_store + ".outbox");
        ASSERT_EQ(recorder.RecordMeasurement(lost).written, 1u);
        CStudyEvent saved = SampleEvent(STUDY_EVENT_FILE_SAVED, lost.id);
        // 90 seconds after the measurement at 15:46:00 gives the 15:47:30 expected in
        // data_file_saved_later.
        saved.utcMs = lost.utcMs + 90'000;
        saved.value = SavedFileValue(Sha256Hex(bytes), later);
        ASSERT_EQ(recorder.RecordEvent(saved).written, 1u);
        // A value that is not a hash and a path names no file.
        CStudyEvent odd = SampleEvent(STUDY_EVENT_FILE_SAVED, m_rows[0].id);
        odd.value = "not a hash /tmp/x";
        ASSERT_EQ(recorder.RecordEvent(odd).written, 1u);
    }
    const CRun verify = RunTool("verify --store " + m_store);
    EXPECT_EQ(verify.status, 0) << verify.out;
    // The malformed event still counts in the chain, 3 + 2 = 5, but adds no file: 5 from the rows
    // and 1 from the good event make 6.
    EXPECT_EQ(verify.out, "OK: 7 measurements and 5 events in 1 chain, every hash matches; 6 data "
                          "files match their hashes.\n");

    // Without --output the CSV comes on stdout. As RunTool folds in stderr, any stray message
    // would end up in the parsed table.
    const CRun run = RunTool("export --store " + m_store);
    ASSERT_EQ(run.status, 0) << run.out;
    bool ok = false;
    const auto table = ReadCsv(run.out, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(table.size(), 8u);
    std::map<std::string, std::size_t> col;
    for (std::size_t i = 0; i < table[0].size(); ++i) {
        col[table[0][i]] = i;
    }
    ASSERT_TRUE(col.count("data_file_saved_later"));
    const auto& row = table[7];
    EXPECT_EQ(row[col["id"]], lost.id);
    // The stored row still says 0; the export works out 1 from the event.
    EXPECT_EQ(row[col["saved"]], "1");
    EXPECT_EQ(row[col["data_file"]], later);
    EXPECT_EQ(row[col["data_sha256"]], Sha256Hex(bytes));
    EXPECT_EQ(row[col["data_file_saved_later"]], "2026-12-11T15:47:30.000+01:00");
    EXPECT_EQ(table[1][col["data_file"]], m_rows[0].dataFile) << "a malformed event is ignored";
    EXPECT_EQ(table[1][col["data_file_saved_later"]], "");

    std::ofstream(later) << "edited";
    const CRun broken = RunTool("verify --store " + m_store);
    EXPECT_EQ(broken.status, 1) << broken.out;
    // The hash that no longer matches is in the event, so the break is reported on the event and
    // not on the measurement's row.
    EXPECT_NE(broken.out.find("event "), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find(later + " was changed after it was written"), std::string::npos)
        << broken.out;
}

TEST(StudyToolInput, AStoreThatIsNotOneIsNamedAndNothingIsWritten) {
    CTempFolder dir;
    const std::string missing = dir / "none.sqlite";
    CRun run = RunTool("verify --store " + missing);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(missing), std::string::npos) << run.out;
    EXPECT_NE(access(missing.c_str(), F_OK), 0) << "no store made by a look at one";
    const std::string other = dir / "other.sqlite";
    // A valid SQLite file with a foreign table, so the refusal has to come from what the database
    // holds, not from a failure to open it.
    ASSERT_EQ(RawExec(other, "CREATE TABLE t (x)"), "");
    run = RunTool("export --store " + other);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("another program's database"), std::string::npos) << run.out;
    run = RunTool("frobnicate");
    // An unknown command exits with 2, apart from the 1 given for a store that is broken or can't
    // be used.
    EXPECT_EQ(run.status, 2);
}
