// The real program, started as a lab's desktop starts it, ended by SIGTERM, SIGHUP or SIGINT
// (a logout, a shutdown, Ctrl+C): it closes its window as File > Exit does and ends by
// itself, the window's place saved and its property socket removed.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ProgramSignals : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tenvra-signals-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root + "/home/Documents");
        fs::create_directories(m_root + "/run");
        fs::permissions(m_root + "/run", fs::perms::owner_all);
        m_block = "/NX7B-test-signals-" + std::to_string(::getpid());
    }
    void TearDown() override {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        fs::remove_all(m_root);
        fs::remove("/dev/shm" + m_block);
    }

    void Start() {
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::string home = m_root + "/home";
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (m_root + "/run").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("TENVRA_DEBUG_LOG_BLOCK", m_block.c_str(), 1);
            const std::string log = m_root + "/program.log";
            std::freopen(log.c_str(), "w", stdout);
            std::freopen(log.c_str(), "a", stderr);
            ::execl(TENVRA_PROGRAM, TENVRA_PROGRAM, "--simulate", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(m_pid, 0);
    }

    // The window property's socket in the runtime folder, "" while there is none.
    std::string Socket() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(m_root + "/run", ec)) {
            if (e.path().filename().string().rfind("Vantrel-TenvraKQ-Window.", 0) == 0) {
                return e.path().string();
            }
        }
        return "";
    }

    std::string Profile() const {
        std::ifstream in(m_root + "/home/.config/Vantrel7B/Tenvra7BU-simulated.conf");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string Log() const {
        std::ifstream in(m_root + "/program.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Whether the program's latest debug-log record (in its shared-memory block, which holds
    // one record at a time) holds text.
    bool DebugLogShows(const std::string& text) const {
        std::ifstream in("/dev/shm" + m_block, std::ios::binary);
        const std::string block(std::istreambuf_iterator<char>(in), {});
        return block.find(text) != std::string::npos;
    }

    // Bounded in real time for a loaded machine; the program decides nothing by it.
    template <class F> static bool Within(int seconds, F condition) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string m_root;
    std::string m_block;
    pid_t m_pid = -1;
};

TEST_P(ProgramSignals, CloseTheWindowAsExitDoesAndTheProgramEndsByItself) {
    const int signal = GetParam();
    Start();
    // Connected to the simulated monitor, the Animal dialog offered and open (nothing else is
    // logged while it is): a signal cancels it and closes the window.
    ASSERT_TRUE(Within(60, [this] { return DebugLogShows("Animal dialog open"); })) << Log();
    const std::string socket = Socket();
    ASSERT_FALSE(socket.empty());
    EXPECT_EQ(Profile().find("frameLeft"), std::string::npos) << "saved only at the close";
    ASSERT_EQ(::kill(m_pid, signal), 0);
    int status = 0;
    ASSERT_TRUE(Within(60, [&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }))
        << "still running after the signal\n"
        << Log();
    m_pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << Log();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Log();
    EXPECT_FALSE(fs::exists(socket)) << "the property's socket is removed";
    const std::string profile = Profile();
    for (const char* key : {"frameLeft", "frameTop", "frameRight", "frameBottom"}) {
        EXPECT_NE(profile.find(key), std::string::npos) << key << " saved\n" << profile;
    }
}

INSTANTIATE_TEST_SUITE_P(Signal, ProgramSignals, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "Term"
                                                : info.param == SIGHUP ? "Hangup"
                                                                       : "Interrupt");
                         });

} // namespace
