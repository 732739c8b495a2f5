// Writers of data files killed (SIGKILL) at random moments, through unnamed temporary files
// and through named ones, writing new files and replacing one: every data file left is
// whole and is one of the recordings the writer meant to save (the same seed gives the same
// files), none it reported saved is missing, and any temporary file left is gone once the
// next start has run.
//   TENVRA_KILLWRITE_KILLS  kills per kind of writer (default 15)
//   TENVRA_KILLWRITE_SEED   replays the delays of an earlier run (printed by every run)
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "data/data_file.h"

extern char** environ;

namespace {

// Long enough for the writer to save several files (a debug build saves one in about
// 10 ms), so that kills land anywhere among them.
constexpr long kMaxDelayUs = 40'000;

std::uint64_t EnvNumber(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// A started program; its standard output is read through out, or discarded.
struct CChild {
    pid_t pid = -1;
    FILE* out = nullptr;
};

CChild Spawn(const std::vector<std::string>& args, bool readOutput) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (readOutput) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            return {};
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    CChild child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (readOutput) {
        close(pipeFds[1]);
        child.out = fdopen(pipeFds[0], "r");
    }
    return child;
}

bool ReadLine(FILE* in, std::string& line) {
    line.clear();
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        if (c == '\n') {
            return true;
        }
        line += static_cast<char>(c);
    }
    return false;
}

class KillWrite : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tenvra-killwrite-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    bool HasUnnamedFiles() const {
        const int probe = open(m_dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
        if (probe < 0) {
            return false;
        }
        close(probe);
        return true;
    }

    // The files an uninterrupted tenvra-simulate writes for the seed, at least count of
    // them, in the order written.
    void EnsureReference(std::size_t count) {
        if (count <= m_referenceOrder.size()) {
            return;
        }
        const std::size_t want = std::min<std::size_t>(std::max<std::size_t>(count, 40), 1000);
        const std::string dir = m_dir + "/reference-" + std::to_string(want);
        CChild child = Spawn({TENVRA_SIMULATE_TOOL, "--type", "mouse", "--count",
                              std::to_string(want), "--seed", std::to_string(m_writerSeed), dir},
                             true);
        ASSERT_GT(child.pid, 0);
        m_referenceOrder.clear();
        m_reference.clear();
        std::string line;
        while (ReadLine(child.out, line)) {
            const std::string path = line.substr(0, line.find("  SBP"));
            m_referenceOrder.push_back(BaseName(path));
            m_reference[BaseName(path)] = Slurp(path);
        }
        std::fclose(child.out);
        int status = 0;
        ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(m_referenceOrder.size(), want);
    }

    // Kills the writer kills times and checks what each one left, and what the next start
    // leaves.
    void Run(const std::string& kind) {
        const std::uint64_t seed = EnvNumber("TENVRA_KILLWRITE_SEED", std::random_device{}());
        const std::uint64_t kills = EnvNumber("TENVRA_KILLWRITE_KILLS", 15);
        std::printf("killwrite %s: seed %llu (TENVRA_KILLWRITE_SEED replays)\n", kind.c_str(),
                    static_cast<unsigned long long>(seed));
        std::mt19937_64 random(seed);
        m_writerSeed = random() % 1'000'000;
        std::uniform_int_distribution<long> delayUs(0, kMaxDelayUs);
        int filesChecked = 0, temporariesLeft = 0, temporariesRemoved = 0;
        for (std::uint64_t kill = 0; kill < kills && !HasFatalFailure(); ++kill) {
            const long delay = delayUs(random);
            SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(delay) +
                         " us");
            const std::string dir = m_dir + "/kill-" + std::to_string(kill);
            ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
            CChild writer =
                Spawn({TENVRA_KILL_WRITER, kind, std::to_string(m_writerSeed), dir}, true);
            ASSERT_GT(writer.pid, 0);
            // The delay counts from its first saved file: start-up is no moment of writing.
            std::string line;
            std::vector<std::string> reported;
            if (ReadLine(writer.out, line)) {
                reported.push_back(BaseName(line));
            }
            const timespec pause{delay / 1'000'000, (delay % 1'000'000) * 1000};
            nanosleep(&pause, nullptr);
            ASSERT_EQ(::kill(writer.pid, SIGKILL), 0);
            int status = 0;
            ASSERT_EQ(waitpid(writer.pid, &status, 0), writer.pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the writer ended on its own, status " << status;
            while (ReadLine(writer.out, line)) {
                reported.push_back(BaseName(line));
            }
            std::fclose(writer.out);
            ASSERT_FALSE(reported.empty()) << "the writer saved nothing";

            std::vector<std::string> data, temporaries;
            for (const std::string& name : Names(dir)) {
                (name.rfind(".tenvra-", 0) == 0 ? temporaries : data).push_back(name);
            }
            if (kind == "--new") {
                EXPECT_EQ(temporaries, std::vector<std::string>{})
                    << "an unnamed temporary file has no name to leave";
            }
            for (const std::string& name : temporaries) {
                EXPECT_EQ(name.rfind(".tenvra-" + std::to_string(writer.pid) + "-", 0), 0u) << name;
            }
            temporariesLeft += static_cast<int>(temporaries.size());
            if (kind == "--replace") {
                CheckReplaced(dir, data, reported);
            } else {
                CheckNew(dir, data, reported);
            }
            ASSERT_FALSE(HasFatalFailure());
            for (const std::string& name : data) {
                CDataFileContent content;
                std::string error;
                EXPECT_TRUE(ReadDataFile(dir + "/" + name, content, error))
                    << name << ": " << error;
                ++filesChecked;
            }

            // The next start sweeps the folder before it writes.
            CChild next = Spawn({TENVRA_SIMULATE_TOOL, "--type", "mouse", "--count", "1", "--seed",
                                 std::to_string(m_writerSeed), dir},
                                false);
            ASSERT_GT(next.pid, 0);
            ASSERT_EQ(waitpid(next.pid, &status, 0), next.pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            const std::vector<std::string> after = Names(dir);
            EXPECT_EQ(after.size(), data.size() + 1);
            int outlived = 0;
            for (const std::string& name : after) {
                if (name.rfind(".tenvra-", 0) == 0) {
                    ADD_FAILURE() << name << " outlived the next start";
                    ++outlived;
                }
            }
            temporariesRemoved += static_cast<int>(temporaries.size()) - outlived;
        }
        std::printf("killwrite %s: %llu kills, %d data files checked, %d temporary files left "
                    "by a kill, %d of them removed by the next start\n",
                    kind.c_str(), static_cast<unsigned long long>(kills), filesChecked,
                    temporariesLeft, temporariesRemoved);
        RecordProperty("kills", static_cast<int>(kills));
        RecordProperty("files_checked", filesChecked);
        RecordProperty("temporaries_left", temporariesLeft);
        RecordProperty("temporaries_removed", temporariesRemoved);
    }

    // A writer of new files: the files are the first ones it meant to write, each whole;
    // every file it reported is among them, and at most the one being named when it died is
    // not reported yet.
    void CheckNew(const std::string& dir, const std::vector<std::string>& data,
                  const std::vector<std::string>& reported) {
        ASSERT_GE(data.size(), reported.size());
        EXPECT_LE(data.size(), reported.size() + 1);
        EnsureReference(data.size());
        ASSERT_FALSE(HasFatalFailure());
        std::vector<std::string> meant(m_referenceOrder.begin(),
                                       m_referenceOrder.begin() +
                                           static_cast<std::ptrdiff_t>(data.size()));
        std::sort(meant.begin(), meant.end());
        EXPECT_EQ(data, meant);
        for (const std::string& name : reported) {
            EXPECT_TRUE(std::binary_search(data.begin(), data.end(), name)) << name;
        }
        for (const std::string& name : data) {
            EXPECT_TRUE(Slurp(dir + "/" + name) == m_reference[name])
                << name << " differs from the file the writer meant to save";
        }
    }

    // A writer replacing one file: it holds the last recording reported, or the one being
    // written when the writer died, whole.
    void CheckReplaced(const std::string& dir, const std::vector<std::string>& data,
                       const std::vector<std::string>& reported) {
        ASSERT_EQ(data, std::vector<std::string>{"chosen.001"});
        EnsureReference(reported.size() + 1);
        ASSERT_FALSE(HasFatalFailure());
        const std::string bytes = Slurp(dir + "/chosen.001");
        EXPECT_TRUE(bytes == m_reference[m_referenceOrder[reported.size() - 1]] ||
                    bytes == m_reference[m_referenceOrder[reported.size()]])
            << "chosen.001 is neither recording " << reported.size() << " nor the next one";
    }

    std::string m_dir;
    std::uint64_t m_writerSeed = 0;
    std::vector<std::string> m_referenceOrder;
    std::map<std::string, std::string> m_reference;
};

} // namespace

// New files (generated names) through unnamed temporary files, which never have a name to
// leave behind.
TEST_F(KillWrite, NewFilesThroughUnnamedTemporaryFiles) {
    if (!HasUnnamedFiles()) {
        GTEST_SKIP() << "the file system under /tmp has no unnamed temporary files";
    }
    Run("--new");
}

// New files on a file system without unnamed temporary files: named ones, left by a kill.
TEST_F(KillWrite, NewFilesThroughNamedTemporaryFiles) {
    Run("--named");
}

// A file replaced (the name chosen in Save As): the unnamed temporary file takes a
// temporary name for the one step that replaces.
TEST_F(KillWrite, AReplacedFileThroughATemporaryName) {
    if (!HasUnnamedFiles()) {
        GTEST_SKIP() << "the file system under /tmp has no unnamed temporary files";
    }
    Run("--replace");
}
