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

class SimulateTool : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tenvra-simulate-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    int Run(const std::string& args) {
        int status = std::system((std::string(TENVRA_SIMULATE_TOOL) + " " + args + " >'" + m_dir +
                                  "/out.txt' 2>'" + m_dir + "/err.txt'")
                                     .c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Err() {
        std::ifstream f(m_dir + "/err.txt");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // name -> bytes of every file in folder
    static std::map<std::string, std::string> Files(const std::string& folder) {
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
    ASSERT_EQ(Run("--type rat --count 3 --seed 43 --sbp 140 --dbp 95 --rate 320 " + c), 0);

    auto filesA = Files(a);
    ASSERT_EQ(filesA.size(), 3u);
    EXPECT_EQ(filesA, Files(b));
    EXPECT_NE(filesA, Files(c));

    for (const auto& [name, bytes] : filesA) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.substr(name.size() - 4), ".001");
        CDataFileContent content;
        std::string error;
        ASSERT_TRUE(ReadDataFile(a + "/" + name, content, error)) << error;
        EXPECT_EQ(content.store, 1);
        EXPECT_NEAR(content.sbp / 2.0, 140, 10);
        EXPECT_NEAR(content.dbp / 2.0, 95, 10);
        EXPECT_GT(content.sbp, content.mbp);
        EXPECT_GT(content.mbp, content.dbp);
        EXPECT_NE(content.comment.find("simulated rat"), std::string::npos);
        EXPECT_GT(content.pulseMarks[0], 0);
        // A real recording: the cuff starts high and comes down.
        EXPECT_GT(content.press[0], 2 * 180);
        EXPECT_LT(content.press[content.mark2], content.press[content.mark1]);
    }
}

TEST_F(SimulateTool, BadArgumentsAreRefusedWithUsageAndNoFiles) {
    const std::string out = m_dir + "/out";
    for (const char* args :
         {"--type dog --count 1 --seed 1 ", "--type mouse --count 0 --seed 1 ",
          "--type mouse --count 1 --seed -4 ", "--type mouse --count 1 --seed ' -4' ",
          "--type mouse --seed 1 ", "--type mouse --count 1 --seed 1 --sbp 90 --dbp 85 ",
          "--type mouse --count 1 --seed 1 --rate fast ",
          "--type mouse --count 1 --seed 1 --bogus "}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Run(std::string(args) + out), 2);
        EXPECT_NE(Err().find("usage"), std::string::npos);
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_EQ(Run("--type mouse --count 1 --seed 1"), 2); // no folder
}
