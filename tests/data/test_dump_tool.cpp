#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "data/data_file.h"
#include "data/osc_analysis.h"
#include "csv_reader.h"
#include "platform/atomic_file.h"
#include "recording_maker.h"

namespace {

struct CRun {
    int status = -1;
    std::string out;
    std::string err;
};

class DumpTool : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tenvra-dump-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        CRecording r = MakeRecording(5);
        m_content.date = "06/12/15";
        m_content.time = "10:30:45";
        m_content.animal = "7";
        m_content.comment = "say \"hi\"\\";
        m_content.store = 1;
        m_content.sbp = 241; // 121 mmHg
        m_content.dbp = 171; // 86
        m_content.mbp = -3;  // -2: halves away from zero
        m_content.press = r.press;
        m_content.osc = r.osc;
        m_content.press[1] = -3;
        for (int i = 0; i < 20; ++i) {
            m_content.pulseMarks[i] = static_cast<std::int16_t>(200 + 75 * i);
        }
        m_good = m_dir + "/A12151030.007";
        std::vector<std::uint8_t> f = BuildDataFile(m_content);
        ASSERT_EQ(WriteFileAtomic(m_good, f.data(), f.size()), 0);
        m_bad = m_dir + "/A12151031.007";
        ASSERT_EQ(WriteFileAtomic(m_bad, f.data(), 1500), 0); // truncated
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // stdout "" goes to a file that run.out then holds; else it is the shell's redirection.
    CRun Run(const std::string& args, const std::string& stdoutTo = "") {
        CRun run;
        std::string out = m_dir + "/out.txt", err = m_dir + "/err.txt";
        std::string to = stdoutTo.empty() ? ">'" + out + "'" : stdoutTo;
        run.status = std::system(
            (std::string(TENVRA_DUMP_TOOL) + " " + args + " " + to + " 2>'" + err + "'").c_str());
        run.status = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
        run.out = Slurp(out);
        run.err = Slurp(err);
        return run;
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_dir, m_good, m_bad;
    CDataFileContent m_content;
};

// The keys of a JSON object's top level, in order, and whether its brackets balance.
std::vector<std::string> TopLevelKeys(const std::string& json, bool& balanced) {
    std::vector<std::string> keys;
    int depth = 0;
    bool expectKey = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        char c = json[i];
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < json.size() && json[end] != '"') {
                end += json[end] == '\\' ? 2 : 1;
            }
            if (depth == 1 && expectKey) {
                keys.push_back(json.substr(i + 1, end - i - 1));
            }
            expectKey = false;
            i = end;
        } else if (c == '{' || c == '[') {
            ++depth;
            expectKey = c == '{';
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    balanced = depth == 0;
    return keys;
}

TEST_F(DumpTool, SummaryShowsTheMeasurementInMmHg) {
    CRun run = Run("'" + m_good + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("06/12/15"), std::string::npos);
    EXPECT_NE(run.out.find("10:30:45"), std::string::npos);
    EXPECT_NE(run.out.find("SBP          121 mmHg"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("DBP          86 mmHg"), std::string::npos);
    EXPECT_NE(run.out.find("pulse marks  20"), std::string::npos);
}

TEST_F(DumpTool, CsvHasAHeaderAndOneRowPerSampleWithTheAnalysedEnvelope) {
    CRun run = Run("--csv '" + m_good + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "index,press_counts,press_mmHg,osc,envelope");
    COscAnalysis analysis;
    analysis.Run(m_content.press.data(), m_content.osc.data(), 0);
    int rows = 0, withEnvelope = 0;
    while (std::getline(lines, line)) {
        int i = rows++;
        std::string env =
            analysis.Envelope()[i] == ENVELOPE_NONE ? "" : std::to_string(analysis.Envelope()[i]);
        char expected[96];
        std::snprintf(expected, sizeof expected, "%d,%d,%.1f,%d,%s", i, m_content.press[i],
                      m_content.press[i] / 2.0, m_content.osc[i], env.c_str());
        ASSERT_EQ(line, expected);
        withEnvelope += !env.empty();
    }
    EXPECT_EQ(rows, 4000);
    EXPECT_GT(withEnvelope, 500);
    EXPECT_NE(run.out.find("\n1,-3,-1.5,"), std::string::npos);
}

TEST_F(DumpTool, JsonHasExactlyTheDocumentedKeys) {
    CRun run = Run("--json '" + m_good + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    bool balanced = false;
    std::vector<std::string> keys = TopLevelKeys(run.out, balanced);
    EXPECT_TRUE(balanced);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "date",       "time",  "animal",    "study",   "weight",  "sexAge",
                        "comment",    "store", "extraByte", "sbp",     "dbp",     "mbp",
                        "mark1",      "mark2", "extra",     "sbpMmHg", "dbpMmHg", "mbpMmHg",
                        "pulseMarks", "press", "osc",       "envelope"}));
    EXPECT_NE(run.out.find("\"comment\":\"say \\\"hi\\\"\\\\\""), std::string::npos);
    EXPECT_NE(run.out.find("\"sbpMmHg\":121,\"dbpMmHg\":86,\"mbpMmHg\":-2,"), std::string::npos);
    EXPECT_NE(run.out.find("\"envelope\":[null,"), std::string::npos);
}

TEST_F(DumpTool, OutputThatCannotBeWrittenEndsWithAMessageAndAFailure) {
    struct Case {
        const char* to;
        const char* says;
    } cases[] = {{">/dev/full", "No space left on device"}, {">&-", "standard output is closed"}};
    for (const Case& c : cases) {
        for (const char* format : {"", "--csv ", "--json "}) {
            CRun run = Run(format + ("'" + m_good + "'"), c.to);
            EXPECT_EQ(run.status, 1) << c.to << " " << format;
            EXPECT_NE(run.err.find(std::string("cannot write the output: ") + c.says),
                      std::string::npos)
                << c.to << " " << format << run.err;
        }
    }
}

TEST_F(DumpTool, ABackslashIsEscapedSoNoTextPassesForAnEscapedByte) {
    m_content.animal = "a\\x0A\n";
    std::vector<std::uint8_t> f = BuildDataFile(m_content);
    ASSERT_EQ(WriteFileAtomic(m_good, f.data(), f.size()), 0);
    CRun run = Run("'" + m_good + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  animal       a\\\\x0A\\x0A\n"), std::string::npos) << run.out;
}

TEST_F(DumpTool, MalformedFileIsNamedAndTheOthersAreStillDumped) {
    CRun run = Run("--json '" + m_bad + "' '" + m_good + "' '" + m_dir + "/missing.007'");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(m_bad), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("missing.007"), std::string::npos);
    EXPECT_EQ(run.err.find(m_good), std::string::npos);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1); // the good file's object
    EXPECT_EQ(Run("").status, 2);
    EXPECT_EQ(Run("--xml '" + m_good + "'").status, 2);
}

TEST_F(DumpTool, SummaryWalksFoldersInPathOrderAndNamesTheFileThatFails) {
    // m_dir holds the good and the truncated file; a sub-folder two more good ones, written
    // out of order, and the one named on its own comes first as named.
    std::string sub = m_dir + "/b-later";
    ASSERT_EQ(std::system(("mkdir -p '" + sub + "/deep'").c_str()), 0);
    ASSERT_EQ(std::system(("ln -s .. '" + sub + "/loop'").c_str()), 0); // never followed
    m_content.comment = "a \"b\", c; d \xE9";
    m_content.animal = "12";
    m_content.sbp = 200;
    m_content.dbp = -1; // not shown
    std::vector<std::uint8_t> f = BuildDataFile(m_content);
    for (const std::string& p : {sub + "/deep/A2.012", sub + "/A1.012", m_dir + "/Z.012"}) {
        ASSERT_EQ(WriteFileAtomic(p, f.data(), f.size()), 0);
    }
    CRun run = Run("--summary '" + m_dir + "/Z.012' '" + m_dir + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(m_bad + ": "), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err; // bad, and this run's out.txt, err.txt
    bool ok = false;
    std::vector<std::vector<std::string>> rows = ReadCsv(run.out, ok);
    ASSERT_TRUE(ok) << run.out;
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"path", "date", "time", "animal", "study",
                                                 "weight", "sex_age", "comment", "sbp", "mbp",
                                                 "dbp"}));
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 11u);
        paths.push_back(rows[i][0]);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{m_dir + "/Z.012", m_good, m_dir + "/Z.012",
                                               sub + "/A1.012", sub + "/deep/A2.012"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{m_dir + "/Z.012", "06/12/15", "10:30:45", "12",
                                                 "", "", "", "a \"b\", c; d \u00e9", "100",
                                                 "", ""}));
    EXPECT_EQ(rows[2][7], "say \"hi\"\\");
    EXPECT_EQ(rows[2][8], "121");
    EXPECT_EQ(rows[2][9], ""); // -3 counts: below zero
    EXPECT_EQ(Run("--summary '" + m_good + "'").status, 0);
}

} // namespace
