// tenvra-simulate writes readable data files whose values follow its arguments, and the same
// arguments give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>

#include "data/data_file.h"

namespace fs = std::filesystem;

namespace {

// Runs the built tool as a child process through the shell and judges it from outside, by exit
// status, captured output and the files it leaves. Each test works in a temporary folder of its
// own, removed afterwards. Run overwrites out.txt and err.txt on every call, so Out and Err
// describe the latest run only. The statuses expected are 0 for success, 1 for output that could
// not be written and 2 for bad arguments.
class SimulateTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tenvra-simulate-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // shell: what the shell does before it starts the tool, such as lowering a limit.
    int Run(const std::string& args, const std::string& shell = "") {
        // args goes to the shell unquoted so that it splits into words; a caller quotes what must
        // stay together. The shell prefix has to bring its own separator, as in "ulimit -f 4; ".
        int status = std::system((shell + std::string(TENVRA_SIMULATE_TOOL) + " " + args + " >'" +
                                  m_dir + "/out.txt' 2>'" + m_dir + "/err.txt'")
                                     .c_str());
        // -1 is no possible exit status, so a run ended by a signal cannot pass for an expected
        // result.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Out() {
        std::ifstream f(m_dir + "/out.txt");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::string Err() {
        std::ifstream f(m_dir + "/err.txt");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // name -> bytes of every file in folder
    static std::map<std::string, std::string> Files(const std::string& folder) {
        // The map sorts by name, so two folders compare equal whatever order the directory is
        // listed in.
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(folder)) {
            std::ifstream f(e.path(), std::ios::binary);
            files[e.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(f), {});
        }
        return files;
    }

    std::string m_dir;
};

} // namespace

TEST_F(SimulateTool, WritesReadableFilesWithTheAskedPressuresAndRepeatsThemExactly) {
    const std::string a = m_dir + "/a", b = m_dir + "/b", c = m_dir + "/c";
    const std::string args = "--type rat --count 3 --seed 42 --sbp 140 --dbp 95 --rate 320 ";
    ASSERT_EQ(Run(args + a), 0) << Err();
    ASSERT_EQ(Run(args + b), 0) << Err();
    // Only the seed differs from the runs above, so any difference in the files comes from it.
    ASSERT_EQ(Run("--type rat --count 3 --seed 43 --sbp 140 --dbp 95 --rate 320 " + c), 0);

    auto filesA = Files(a);
    ASSERT_EQ(filesA.size(), 3u);
    // Names are compared along with contents, so the file names have to repeat for the same
    // arguments too.
    EXPECT_EQ(filesA, Files(b));
    EXPECT_NE(filesA, Files(c));

    for (const auto& [name, bytes] : filesA) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.substr(name.size() - 4), ".001");
        CDataFileContent content;
        std::string error;
        ASSERT_TRUE(ReadDataFile(a + "/" + name, content, error)) << error;
        EXPECT_EQ(content.store, 1);
        // Pressures are stored in half mmHg: 140 mmHg is 280 in the file.
        EXPECT_NEAR(content.sbp / 2.0, 140, 10);
        EXPECT_NEAR(content.dbp / 2.0, 95, 10);
        EXPECT_GT(content.sbp, content.mbp);
        EXPECT_GT(content.mbp, content.dbp);
        EXPECT_NE(content.comment.find("simulated rat"), std::string::npos);
        EXPECT_GT(content.pulseMarks[0], 0);
        // A real recording: the cuff starts high and comes down.
        EXPECT_GT(content.press[0], 2 * 180);
        // mark1 and mark2 are indexes into press, and the cuff has to be lower at the second.
        EXPECT_LT(content.press[content.mark2], content.press[content.mark1]);
    }
}

TEST_F(SimulateTool, BadArgumentsAreRefusedWithUsageAndNoFiles) {
    const std::string out = m_dir + "/out";
    // The number cases allow plain decimal digits only: no hex, exponent, fraction or leading
    // space. With 90 over 85 the order is right, but the gap of 5 is too small.
    for (const char* args :
         {"--type dog --count 1 --seed 1 ", "--type mouse --count 0 --seed 1 ",
          "--type mouse --count 1 --seed -4 ", "--type mouse --count 1 --seed ' -4' ",
          "--type mouse --seed 1 ", "--type mouse --count 1 --seed 1 --sbp 90 --dbp 85 ",
          "--type mouse --count 1 --seed 1 --rate fast ", "--type mouse --count 0x2 --seed 1 ",
          "--type mouse --count 1e0 --seed 1 ", "--type mouse --count 2.0 --seed 1 ",
          "--type mouse --count ' 2' --seed 1 ", "--type mouse --count 1 --seed 1 --bogus "}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Run(std::string(args) + out), 2);
        EXPECT_NE(Err().find("usage"), std::string::npos);
        // The folder must not even be created, so arguments have to be checked before anything is
        // written.
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_EQ(Run("--type mouse --count 1 --seed 1"), 2); // no folder
}

TEST_F(SimulateTool, AFailedWriteGivesTheSystemsReason) {
    const std::string args = "--type mouse --count 1 --seed 7 ";
    const std::string full = m_dir + "/full";
    // Files may be at most a few KiB here: the write fails, the tool is not killed.
    EXPECT_EQ(Run(args + full, "ulimit -f 4; "), 1) << "not killed by SIGXFSZ";
    // The text after the colon is the system's message for EFBIG, which a write past the limit
    // returns only if SIGXFSZ does not end the process first.
    EXPECT_NE(Err().find("could not be written: File too large"), std::string::npos) << Err();

    const std::string taken = m_dir + "/taken";
    ASSERT_EQ(Run(args + taken), 0) << Err();
    // The same arguments give the same stamp, so this run reveals the name the next one will want.
    const std::string first = Files(taken).begin()->first; // "<stamp>.001"
    const std::string stem = first.substr(0, first.size() - 4);
    // The first file and the numbers 2 to 999 together occupy all 999 names for this stamp.
    for (int i = 2; i <= 999; ++i) {
        std::ofstream(taken + "/" + stem + "-" + std::to_string(i) + ".001") << "x";
    }
    EXPECT_EQ(Run(args + taken), 1);
    EXPECT_NE(Err().find("could not be written: every numbered name is taken"), std::string::npos)
        << Err();
}

TEST_F(SimulateTool, PrintedPathsAreEscaped) {
    const std::string odd = m_dir + "/odd\x1B[2Jname\\";
    // Single quotes make the shell pass the escape character and the final backslash through
    // unchanged.
    ASSERT_EQ(Run("--type mouse --count 1 --seed 7 '" + odd + "'"), 0) << Err();
    // The tool prints ESC as the four characters \x1B and doubles a real backslash, so the two
    // cannot be confused. The last slash separates the folder from the file name.
    EXPECT_NE(Out().find("/odd\\x1B[2Jname\\\\/"), std::string::npos) << Out();
    EXPECT_EQ(Out().find('\x1B'), std::string::npos);
}

TEST_F(SimulateTool, HelpAndVersionGoToStdoutWithStatusZero) {
    ASSERT_EQ(Run("--help"), 0);
    const std::string help = Out();
    EXPECT_EQ(Err(), "");
    // rfind with position 0 can match only at the start, so the help must begin with this text.
    EXPECT_EQ(help.rfind("usage: tenvra-simulate", 0), 0u) << help;
    for (const char* option :
         {"--type", "--count", "--seed", "--sbp", "--dbp", "--rate", "--version", "--help"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(Run("-h"), 0);
    EXPECT_EQ(Out(), help);
    EXPECT_EQ(Run("--version"), 0);
    EXPECT_EQ(Out(), "tenvra-simulate " TENVRA_VERSION "\n");
    EXPECT_EQ(Err(), "");
    // Help that never reached its reader is not a success.
    const int full = std::system(
        (std::string(TENVRA_SIMULATE_TOOL) + " --help >/dev/full 2>'" + m_dir + "/err.txt'")
            .c_str());
    EXPECT_EQ(WIFEXITED(full) ? WEXITSTATUS(full) : -1, 1);
    EXPECT_NE(Err().find("cannot write the output"), std::string::npos) << Err();
    EXPECT_EQ(Run("--bogus"), 2);
    // For a bad option the usage text belongs on stderr, which leaves stdout empty for whatever
    // reads it.
    EXPECT_EQ(Out(), "");
    EXPECT_NE(Err().find("usage: tenvra-simulate"), std::string::npos) << Err();
}
