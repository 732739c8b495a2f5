/*
 * Runs the tenvra-dump program as a child process and checks its exit status, standard output and
 * error text. The fixture gives a test its own temporary folder with one whole and one cut data
 * file, built from m_content. A test that needs other data changes m_content, builds and writes
 * the file again, and then calls Run, which goes through the shell and reads back what the tool
 * wrote. The output is then taken apart by ReadCsv, Lines or TopLevelKeys, so that comparisons are
 * made on cells, lines and keys as well as on raw text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "csv_reader.h"
#include "data/data_file.h"
#include "data/osc_analysis.h"
#include "platform/atomic_file.h"
#include "recording_maker.h"

namespace {

// Run stores the exit code in status, or -1 if the tool did not exit by itself, as after a signal.
// The Python test stores the raw result of std::system there instead, which it compares with 0
// alone.
struct CRun {
    int status = -1;
    std::string out;
    std::string err;
};

// GoogleTest builds a new fixture object for each test, so a change to m_content or to the files
// does not reach the next test.
class DumpTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tenvra-dump-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        CRecording r = MakeRecording(5);
        m_content.date = "06/12/15";
        m_content.time = "10:30:45";
        m_content.animal = "7";
        m_content.comment = "say \"hi\"\\";
        m_content.store = 1;
        // Pressures are stored in half mmHg. Odd counts are used so that rounding shows: 241 / 2 =
        // 120.5 becomes 121, and 171 / 2 = 85.5 becomes 86.
        m_content.sbp = 241; // 121 mmHg
        m_content.dbp = 171; // 86
        m_content.mbp = -3;  // -2: halves away from zero
        m_content.press = r.press;
        m_content.osc = r.osc;
        // A negative sample near the start, which the CSV test looks for as the row
        // "1,0.004,-3,-1.5,".
        m_content.press[1] = -3;
        // The marks run from 200 to 200 + 75 * 19 = 1625. Their number, 20, is what the summary
        // test expects to read.
        for (int i = 0; i < 20; ++i) {
            m_content.pulseMarks[i] = static_cast<std::int16_t>(200 + 75 * i);
        }
        m_good = m_dir + "/A12151030.007";
        std::vector<std::uint8_t> f = BuildDataFile(m_content);
        ASSERT_EQ(WriteFileAtomic(m_good, f.data(), f.size()), 0);
        // BadFileReason cuts its buffer at the same 1500 bytes, so the two lengths have to change
        // together.
        m_bad = m_dir + "/A12151031.007";
        ASSERT_EQ(WriteFileAtomic(m_bad, f.data(), 1500), 0); // truncated
    }
    // rm deletes the symbolic links that tests make without following them, so a link back up the
    // tree does no harm here.
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // stdout "" goes to a file that run.out then holds; else it is the shell's redirection.
    // before runs in the shell first (a limit for the tool).
    CRun Run(const std::string& args, const std::string& stdoutTo = "",
             const std::string& before = "") {
        // The shell creates out.txt and err.txt in m_dir before the tool starts, so a walk over
        // m_dir meets both. With stdoutTo given, out.txt is not written by this call, and run.out
        // is then whatever an earlier call left, or empty.
        CRun run;
        std::string out = m_dir + "/out.txt", err = m_dir + "/err.txt";
        std::string to = stdoutTo.empty() ? ">'" + out + "'" : stdoutTo;
        // args reaches the shell as it stands, so callers put paths in single quotes. before has
        // to end with its own "&&", as in "ulimit -n 32 && "; the limit is set in this child shell
        // and inherited by the tool, while the test program keeps its own.
        run.status = std::system(
            (before + std::string(TENVRA_DUMP_TOOL) + " " + args + " " + to + " 2>'" + err + "'")
                .c_str());
        // std::system returns a wait status, in which exit code 1 is not the number 1, so it is
        // decoded before a test compares it.
        run.status = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
        run.out = Slurp(out);
        run.err = Slurp(err);
        return run;
    }
    static std::string Slurp(const std::string& path) {
        // Binary mode keeps CR LF as written. A file that is missing or empty gives an empty
        // string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_dir, m_good, m_bad;
    CDataFileContent m_content;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline starts no further line: "a\nb\n" gives two lines, and an empty text gives
    // none.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// What the reader says of the truncated file of the fixture.
std::string BadFileReason() {
    // The default content differs from the fixture's, which is enough because the reason is
    // expected to depend on the cut and not on the header texts.
    std::vector<std::uint8_t> f = BuildDataFile(CDataFileContent{});
    CDataFileContent c;
    std::string error;
    // EXPECT is needed here, as the ASSERT macros return without a value and so do not compile in
    // a function that returns a string.
    EXPECT_FALSE(ParseDataFile(f.data(), 1500, c, error));
    return error;
}

// A path column's text with its escapes undone: the bytes of the name.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The doubled backslash has to be tried first. In "\\x0A" the first two characters then
        // give one backslash and "x0A" stays text; looking for \x at the second backslash would
        // turn it into a newline.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            // The two characters after \x are read as hexadecimal, so "\xFF" gives the byte 255.
            // The bound i + 3 makes sure that both digits exist; a shorter tail is copied as it
            // is.
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool ValidUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length of the sequence: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte such as 0xA9, or 0xFF, matches no case and gives 0, which is refused.
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        // This check must come before the inner loop, which reads up to text[i + n - 1].
        if (n == 0 || i + n > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

// depth folders named name, one in the other below top, and a data file A.007 in the last;
// made through descriptors, as no path may name the bottom.
void MakeChain(const std::string& top, const std::string& name, int depth,
               const std::vector<std::uint8_t>& file) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0700), 0);
        // The next folder is opened relative to fd, so fd can be closed only afterwards. At most
        // two folders are open at a time, whatever the depth.
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    // O_EXCL makes a leftover file of this name an error instead of writing into it.
    int out = openat(fd, "A.007", O_WRONLY | O_CREAT | O_EXCL, 0600);
    close(fd);
    ASSERT_GE(out, 0);
    ASSERT_EQ(write(out, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(out);
}

// The keys of a JSON object's top level, in order, and whether its brackets balance.
std::vector<std::string> TopLevelKeys(const std::string& json, bool& balanced) {
    std::vector<std::string> keys;
    int depth = 0;
    bool expectKey = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        char c = json[i];
        // A string is skipped as a whole, so brackets and commas inside it do not count. It is a
        // key if it follows the opening brace or a comma at depth 1: {"a":["x","y"],"b":"c"} gives
        // a and b, since the array's comma is at depth 2 and "c" follows a colon.
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < json.size() && json[end] != '"') {
                // A backslash takes the next character with it. In a text ending in \\" the pair
                // is stepped over first, so the quote after it closes the string.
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
    // The stored header date 06/12/15 is year, month, day with a two-digit year, shown as
    // 2006-12-15.
    EXPECT_NE(run.out.find("  date         2006-12-15\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  time         10:30:45\n"), std::string::npos);
    EXPECT_NE(run.out.find("SBP          121 mmHg"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("DBP          86 mmHg"), std::string::npos);
    EXPECT_NE(run.out.find("pulse marks  20"), std::string::npos);
    // A header date that is no date is shown as it is stored, and said to be none.
    m_content.date = "06/13/15";
    // Month 13 makes the date invalid while its shape stays right.
    std::vector<std::uint8_t> f = BuildDataFile(m_content);
    ASSERT_EQ(WriteFileAtomic(m_good, f.data(), f.size()), 0);
    run = Run("'" + m_good + "'");
    EXPECT_NE(run.out.find("  date         (not valid: \"06/13/15\")\n"), std::string::npos)
        << run.out;
}

TEST_F(DumpTool, CsvHasATimeColumnAndEndsWithTheRecording) {
    // The rings are cleared when a recording starts: what follows its end is zero.
    const int end = 2500;
    // Clearing starts after sample 2500, so that one remains the last of the recording.
    for (int i = end + 1; i < DATA_FILE_SAMPLES; ++i) {
        m_content.press[i] = 0;
        m_content.osc[i] = 0;
    }
    // The last sample is zero in press and not in osc, so the end is found correctly only if both
    // channels are looked at.
    m_content.osc[end] = 1;
    m_content.press[end] = 0;
    std::vector<std::uint8_t> f = BuildDataFile(m_content);
    ASSERT_EQ(WriteFileAtomic(m_good, f.data(), f.size()), 0);
    CRun run = Run("--csv '" + m_good + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    bool ok = false;
    const auto rows = ReadCsv(run.out, ok);
    ASSERT_TRUE(ok);
    // Every line ends with CR LF, as in the other CSV files.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'),
              std::count(run.out.begin(), run.out.end(), '\r'));
    // The first LF must be the one of the first CR LF. With the equal counts above, this rules out
    // lines that begin with a bare LF.
    EXPECT_EQ(run.out.find("\n"), run.out.find("\r\n") + 1);
    // One header row and the samples 0 to 2500 make 2502 rows.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(end + 2));
    EXPECT_EQ(rows[0], (std::vector<std::string>{"index", "time_s", "press_counts", "press_mmHg",
                                                 "osc", "envelope"}));
    // The expected envelope comes from the same analysis run on the same samples, so the test
    // checks what the tool prints and not the algorithm.
    COscAnalysis analysis;
    analysis.Run(m_content.press.data(), m_content.osc.data(), 0);
    int withEnvelope = 0;
    for (int i = 0; i <= end; ++i) {
        const std::vector<std::string>& row = rows[static_cast<std::size_t>(i + 1)];
        // A sample without an envelope value has an empty cell, not the number of ENVELOPE_NONE.
        const std::string env =
            analysis.Envelope()[i] == ENVELOPE_NONE ? "" : std::to_string(analysis.Envelope()[i]);
        char seconds[32], mmHg[32];
        // There are 250 samples a second, 4 ms apart. Sample 251 gives 251 / 250 = 1 and 1 * 4 =
        // 4, so "1.004"; integers keep the text exact, and the largest rest, 249 * 4 = 996, fits
        // three digits.
        std::snprintf(seconds, sizeof seconds, "%d.%03d", i / 250, i % 250 * 4);
        std::snprintf(mmHg, sizeof mmHg, "%.1f", m_content.press[i] / 2.0);
        ASSERT_EQ(row, (std::vector<std::string>{std::to_string(i), seconds,
                                                 std::to_string(m_content.press[i]), mmHg,
                                                 std::to_string(m_content.osc[i]), env}))
            << i;
        // Counts the filled envelope cells. Without the lower bound checked below, the loop would
        // also pass if both sides were empty throughout.
        withEnvelope += !env.empty();
    }
    EXPECT_EQ(rows.back()[1], "10.000");
    EXPECT_GT(withEnvelope, 500);
    EXPECT_NE(run.out.find("\r\n1,0.004,-3,-1.5,"), std::string::npos);
}

TEST_F(DumpTool, HelpAndVersionGoToStdoutWithStatusZero) {
    CRun help = Run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind with position 0 can match at the start alone, so this is a test for a prefix.
    EXPECT_EQ(help.out.rfind("usage: tenvra-dump", 0), 0u) << help.out;
    for (const char* option : {"--csv", "--json", "--summary", "--version", "--help"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(Run("-h").out, help.out);
    CRun version = Run("--version");
    EXPECT_EQ(version.status, 0);
    // The literals are joined by the compiler, so TENVRA_VERSION has to be defined as a string
    // literal.
    EXPECT_EQ(version.out, "tenvra-dump " TENVRA_VERSION "\n");
    // A wrong call ends with status 2, apart from the 1 of a failed output or file, and leaves
    // standard output empty so that a pipe receives no usage text as data.
    CRun wrong = Run("--xml");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("unknown option --xml"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("usage: tenvra-dump"), std::string::npos);
}

TEST_F(DumpTool, JsonHasExactlyTheDocumentedKeys) {
    CRun run = Run("--json '" + m_good + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    bool balanced = false;
    std::vector<std::string> keys = TopLevelKeys(run.out, balanced);
    EXPECT_TRUE(balanced);
    // The vectors are compared in order, so a key that moves fails the test as much as one that is
    // added or lost.
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "date",    "time",       "monitorDateTime", "animal",    "study",   "weight",
                  "sexAge",  "comment",    "store",           "extraByte", "sbp",     "dbp",
                  "mbp",     "mark1",      "mark2",           "extra",     "sbpMmHg", "dbpMmHg",
                  "mbpMmHg", "pulseMarks", "press",           "osc",       "envelope"}));
    // date is turned into ISO form, while monitorDateTime keeps the header's own text.
    EXPECT_EQ(run.out.rfind("{\"date\":\"2006-12-15\",\"time\":\"10:30:45\","
                            "\"monitorDateTime\":\"06/12/15 10:30:45\",",
                            0),
              0u)
        << run.out.substr(0, 80);
    EXPECT_NE(run.out.find("\"comment\":\"say \\\"hi\\\"\\\\\""), std::string::npos);
    EXPECT_NE(run.out.find("\"sbpMmHg\":121,\"dbpMmHg\":86,\"mbpMmHg\":-2,"), std::string::npos);
    // JSON writes null where the CSV leaves the envelope cell empty.
    EXPECT_NE(run.out.find("\"envelope\":[null,"), std::string::npos);
}

TEST_F(DumpTool, OutputThatCannotBeWrittenEndsWithAMessageAndAFailure) {
    // /dev/full can be opened but refuses data with "no space left", and ">&-" starts the tool
    // with standard output closed. The two reach the tool as different errors and need different
    // messages.
    struct Case {
        const char* to;
        const char* says;
    } cases[] = {{">/dev/full", "No space left on device"}, {">&-", "standard output is closed"}};
    for (const Case& c : cases) {
        for (const char* format : {"", "--csv ", "--json "}) {
            // The parentheses make a std::string first; format alone is a plain pointer, which
            // cannot be added to a literal.
            CRun run = Run(format + ("'" + m_good + "'"), c.to);
            EXPECT_EQ(run.status, 1) << c.to << " " << format;
            EXPECT_NE(run.err.find(std::string("cannot write the output: ") + c.says),
                      std::string::npos)
                << c.to << " " << format << run.err;
        }
    }
}

TEST_F(DumpTool, ABackslashIsEscapedSoNoTextPassesForAnEscapedByte) {
    // The text holds a backslash followed by the letters x0A, and then a real newline. The first
    // is printed as \\x0A and the second as \x0A, so a reader can tell them apart.
    m_content.animal = "a\\x0A\n";
    std::vector<std::uint8_t> f = BuildDataFile(m_content);
    ASSERT_EQ(WriteFileAtomic(m_good, f.data(), f.size()), 0);
    CRun run = Run("'" + m_good + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  animal       a\\\\x0A\\x0A\n"), std::string::npos) << run.out;
}

TEST_F(DumpTool, MalformedFileIsNamedAndTheOthersAreStillDumped) {
    // The bad file comes first, so a tool that stopped at the first failure would print no object
    // at all.
    CRun run = Run("--json '" + m_bad + "' '" + m_good + "' '" + m_dir + "/missing.007'");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(m_bad), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("missing.007"), std::string::npos);
    EXPECT_EQ(run.err.find(m_good), std::string::npos);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1); // the good file's object
    // No file at all and an unknown option before a good file are both usage errors.
    EXPECT_EQ(Run("").status, 2);
    EXPECT_EQ(Run("--xml '" + m_good + "'").status, 2);
}

TEST_F(DumpTool, SummaryWalksFoldersInPathOrderAndNamesTheFileThatFails) {
    // m_dir holds the good and the truncated file; a sub-folder two more good ones, written
    // out of order, and the one named on its own comes first as named.
    std::string sub = m_dir + "/b-later";
    ASSERT_EQ(std::system(("mkdir -p '" + sub + "/deep'").c_str()), 0);
    ASSERT_EQ(std::system(("ln -s .. '" + sub + "/loop'").c_str()), 0); // walked once only
    // The byte 0xE9 is not UTF-8 by itself. The summary is expected to show it as U+00E9, encoded
    // in UTF-8.
    m_content.comment = "a \"b\", c; d \xE9";
    m_content.animal = "12";
    // 200 half mmHg is shown as 100.
    m_content.sbp = 200;
    m_content.dbp = -1; // not shown
    std::vector<std::uint8_t> f = BuildDataFile(m_content);
    for (const std::string& p : {sub + "/deep/A2.012", sub + "/A1.012", m_dir + "/Z.012"}) {
        ASSERT_EQ(WriteFileAtomic(p, f.data(), f.size()), 0);
    }
    // Z.012 is named and then found again by the walk, and it gets a row both times: folders are
    // walked once, but files are not checked for repeats.
    CRun run = Run("--summary '" + m_dir + "/Z.012' '" + m_dir + "'");
    EXPECT_EQ(run.status, 1);
    // The truncated file fails; this run's own out.txt and err.txt are no data files, and
    // the link back up leads to a folder walked already.
    EXPECT_EQ(Lines(run.err),
              (std::vector<std::string>{"tenvra-dump: " + m_bad + ": " + BadFileReason(),
                                        "tenvra-dump: " + sub +
                                            "/loop: skipped: a folder walked "
                                            "already (a link to it, or back up)",
                                        "tenvra-dump: " + m_dir +
                                            "/err.txt: skipped: not a data "
                                            "file",
                                        "tenvra-dump: " + m_dir +
                                            "/out.txt: skipped: not a data "
                                            "file"}));
    bool ok = false;
    std::vector<std::vector<std::string>> rows = ReadCsv(run.out, ok);
    ASSERT_TRUE(ok) << run.out;
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"path", "date", "time", "animal", "study",
                                                 "weight", "sex_age", "comment", "sbp", "mbp",
                                                 "dbp", "monitor_date_time"}));
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // The number of columns is checked before the cells are read by index below.
        ASSERT_EQ(rows[i].size(), 12u);
        paths.push_back(rows[i][0]);
    }
    // Paths are ordered by byte value, in which capitals precede small letters: A12151030.007,
    // Z.012, then b-later. Inside that folder A1.012 comes before deep.
    EXPECT_EQ(paths, (std::vector<std::string>{m_dir + "/Z.012", m_good, m_dir + "/Z.012",
                                               sub + "/A1.012", sub + "/deep/A2.012"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{m_dir + "/Z.012", "2006-12-15", "10:30:45", "12",
                                                 "", "", "", "a \"b\", c; d \u00e9", "100", "", "",
                                                 "06/12/15 10:30:45"}));
    EXPECT_EQ(rows[2][7], "say \"hi\"\\");
    EXPECT_EQ(rows[2][8], "121");
    // The same count is -2 in the JSON output; the summary leaves a negative pressure empty.
    EXPECT_EQ(rows[2][9], ""); // -3 counts: below zero
    EXPECT_EQ(Run("--summary '" + m_good + "'").status, 0);
}

TEST_F(DumpTool, SummarySkipsWhatIsNoDataFileWhenWalkingAndFailsWhenItIsNamed) {
    // The history export's default place is the data folder itself.
    const std::string folder = m_dir + "/data";
    // Fills the folder with the good file, a CSV file, a pipe, a dangling link and an empty file.
    // The pipe has no writer, so a plain open for reading would block and the test would hang.
    ASSERT_EQ(std::system(("mkdir '" + folder + "' && mv '" + m_good + "' '" + folder +
                           "/' && printf 'date,time\\r\\n2026-12-18,10:30:45\\r\\n' >'" + folder +
                           "/history.csv' && mkfifo '" + folder + "/pipe' && ln -s " + "nowhere '" +
                           folder + "/gone' && : >'" + folder + "/empty'")
                              .c_str()),
              0);
    const std::string good = folder + "/A12151030.007";
    CRun walked = Run("--summary '" + folder + "'");
    // What a walk skips is reported but does not make the run fail.
    EXPECT_EQ(walked.status, 0) << walked.err;
    EXPECT_EQ(Lines(walked.err),
              (std::vector<std::string>{
                  "tenvra-dump: " + folder + "/empty: skipped: not a data file",
                  "tenvra-dump: " + folder +
                      "/gone: skipped: a link that leads nowhere (No "
                      "such file or directory)",
                  "tenvra-dump: " + folder + "/history.csv: skipped: not a data file",
                  "tenvra-dump: " + folder + "/pipe: skipped: not a regular file"}));
    bool ok = false;
    auto rows = ReadCsv(walked.out, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], good);

    // The file that was skipped above is now named by the user, which makes it an error. The good
    // file after it still gets its row.
    CRun named = Run("--summary '" + folder + "/history.csv' '" + good + "'");
    EXPECT_EQ(named.status, 1);
    ASSERT_EQ(Lines(named.err).size(), 1u) << named.err;
    // The comparison stops at the bracket, so the reader's reason in it may change without failing
    // this test.
    EXPECT_EQ(named.err.rfind("tenvra-dump: " + folder + "/history.csv: not a data file (", 0), 0u)
        << named.err;
    rows = ReadCsv(named.out, ok);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], good);
}

TEST_F(DumpTool, SummaryFollowsLinkedFoldersOnceAndKeepsOddNamesReversible) {
    // study/ holds a link to a folder elsewhere, a second link to it, and a folder whose
    // name holds a newline, a byte that is no UTF-8 and a backslash.
    const std::string study = m_dir + "/study", elsewhere = m_dir + "/elsewhere";
    // The bytes are n, newline, x, 0xFF, a backslash and an encoded e with acute accent. The last
    // two bytes are valid UTF-8 and must come out unchanged.
    const std::string odd = "n\nx\xFF\\\xC3\xA9";
    ASSERT_EQ(std::system(("mkdir -p '" + study + "' '" + elsewhere + "' && ln -s ../elsewhere '" +
                           study + "/a-link' && ln -s ../elsewhere '" + study + "/b-link'")
                              .c_str()),
              0);
    // Called directly, so that the odd name needs no quoting for a shell.
    ASSERT_EQ(mkdir((study + "/" + odd).c_str(), 0700), 0);
    m_content.comment = "=1+1";
    // A negative number is left as it is, while the two texts around it start like formulas and
    // get an apostrophe.
    m_content.weight = "-2";
    m_content.sexAge = "@M";
    std::vector<std::uint8_t> f = BuildDataFile(m_content);
    for (const std::string& p : {elsewhere + "/A1.007", study + "/" + odd + "/A2.007"}) {
        ASSERT_EQ(WriteFileAtomic(p, f.data(), f.size()), 0);
    }
    CRun run = Run("--summary '" + study + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.err),
              (std::vector<std::string>{"tenvra-dump: " + study +
                                        "/b-link: skipped: a folder "
                                        "walked already (a link to it, or back up)"}));
    bool ok = false;
    const auto rows = ReadCsv(run.out, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(rows.size(), 3u);
    // The path is the one walked, through the link, and not the link's target. a-link sorts before
    // b-link, so it gets the row and b-link the message.
    EXPECT_EQ(rows[1][0], study + "/a-link/A1.007");
    EXPECT_EQ(rows[2][0], study + "/n\\x0Ax\\xFF\\\\\xC3\xA9/A2.007");
    // The escaped path must lead back to the exact bytes of the name, or the file could not be
    // found from the table.
    EXPECT_EQ(Unescape(rows[2][0]), study + "/" + odd + "/A2.007");
    // A spreadsheet shows the texts as text; the numbers stay numbers.
    EXPECT_EQ(rows[1][5], "-2");
    EXPECT_EQ(rows[1][6], "'@M");
    EXPECT_EQ(rows[1][7], "'=1+1");
    EXPECT_EQ(rows[1][8], "121");
    EXPECT_TRUE(ValidUtf8(run.out));
}

TEST_F(DumpTool, SummaryGoesAsDeepAsTheTreeWithoutAFileOpenPerLevel) {
    // 400 levels of 10-character names: a path beyond PATH_MAX, walked with 32 files at most
    // open, a linked chain deeper than the tool keeps open, and files after both.
    const std::string root = m_dir + "/deep", outside = m_dir + "/outside";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    std::vector<std::uint8_t> f = BuildDataFile(m_content);
    // With its slash a level adds 11 characters, so 400 levels make 4400, more than the 4096 of
    // PATH_MAX.
    const std::string level(10, 'd');
    MakeChain(root, level, 400, f);
    // 40 levels are more than the 32 descriptors the run may have, so the walk cannot keep each
    // folder on the way open.
    MakeChain(outside, level, 40, f);
    // The target is relative to the folder that holds the link, so it leads from deep to its
    // neighbour outside.
    ASSERT_EQ(symlink("../outside", (root + "/a-link").c_str()), 0);
    // z.007 sorts after a-link and the d folders, so the tool reaches it only if it finds its way
    // back from both depths.
    ASSERT_EQ(WriteFileAtomic(root + "/z.007", f.data(), f.size()), 0);
    CRun run = Run("--summary '" + root + "'", "", "ulimit -n 32 && ");
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 300);
    EXPECT_EQ(run.err, "");
    bool ok = false;
    const auto rows = ReadCsv(run.out, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(rows.size(), 4u);
    std::string chain;
    // The path grows to 40 levels for the linked chain, and the later loop extends the same string
    // to 400 for the direct one.
    for (int i = 0; i < 40; ++i) {
        chain += "/" + level;
    }
    EXPECT_EQ(rows[1][0], root + "/a-link" + chain + "/A.007");
    for (int i = 40; i < 400; ++i) {
        chain += "/" + level;
    }
    EXPECT_GT(chain.size(), 4096u);
    EXPECT_EQ(rows[2][0], root + chain + "/A.007");
    EXPECT_EQ(rows[3][0], root + "/z.007");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // A pressure in the row shows that the file was read and not just listed.
        EXPECT_EQ(rows[i][8], "121");
    }
}

TEST_F(DumpTool, PythonReadsTheSummaryDatesWithoutAFormat) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not installed (Debian package python3)";
    }
    const std::string folder = m_dir + "/data";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    m_content.comment = "=1+1";
    std::vector<std::uint8_t> f = BuildDataFile(m_content);
    ASSERT_EQ(WriteFileAtomic(folder + "/A1.007", f.data(), f.size()), 0);
    // 30 February has the right shape but is no day, so the date cell is empty and the script
    // prints "-" for it.
    m_content.date = "06/02/30";
    m_content.comment = "no day";
    f = BuildDataFile(m_content);
    ASSERT_EQ(WriteFileAtomic(folder + "/A2.007", f.data(), f.size()), 0);
    // The table is written beside the walked folder, not into it, so the walk does not meet its
    // own output.
    const std::string csv = m_dir + "/study.csv";
    ASSERT_EQ(Run("--summary '" + folder + "'", ">'" + csv + "'").status, 0);
    CRun read;
    read.status = std::system(
        ("python3 '" TENVRA_READ_DATES_PY "' '" + csv + "' >'" + m_dir + "/py.txt' 2>&1").c_str());
    read.out = Slurp(m_dir + "/py.txt");
    ASSERT_EQ(read.status, 0) << read.out;
    // The apostrophe before =1+1 is part of the cell, so Python reads it as well.
    EXPECT_EQ(read.out, "2006-12-15T10:30:45|'=1+1\n-|no day\n");
}

} // namespace
