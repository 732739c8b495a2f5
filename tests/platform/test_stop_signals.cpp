/*
 * Raises real signals in the test process and checks that a CStopSignals object turns each one
 * into a later call from the Qt event loop, and that the earlier handler is back once the object
 * is gone. The file-size test works in forked children instead, because the lowered limit and a
 * death by signal must not reach the test process. A child's result travels back in its wait
 * status.
 */
#include <QCoreApplication>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/stop_signals.h"

namespace {

volatile std::sig_atomic_t g_before = 0;
extern "C" void Before(int signal) {
    g_before = signal;
}

// A child writes more than a small file-size limit lets it: its exit status when it lived
// (0 when the write failed with EFBIG), or -signal when a signal ended it.
int WriteOverTheLimit(const std::string& path, bool ignore) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ignore) {
            IgnoreFileSizeSignal();
        } else {
            // A child inherits ignored signals through fork, so the default is set outright.
            std::signal(SIGXFSZ, SIG_DFL);
        }
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(3);
        }
        const std::vector<char> bytes(64 * 1024, 'x');
        // 64 KiB against a limit of 4096 bytes has to fail part of the way.
        const int error = WriteFileAtomic(path, bytes.data(), bytes.size());
        ::_exit(error == EFBIG ? 0 : 1);
    }
    int status = 0;
    // 99 is none of the child's own exit codes (0, 1, 3), so a failed fork or wait cannot pass for
    // a result.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return 99;
    }
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace

TEST(StopSignals, EachStopSignalComesToTheThreadAsACallAndTheOldHandlerReturns) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        struct sigaction old {};
        struct sigaction before {};
        before.sa_handler = Before;
        sigemptyset(&before.sa_mask);
        ASSERT_EQ(::sigaction(signal, &before, &old), 0);
        std::vector<int> seen;
        {
            CStopSignals stop([&seen](int s) { seen.push_back(s); });
            ASSERT_TRUE(stop.Installed());
            ASSERT_EQ(::raise(signal), 0);
            ASSERT_EQ(::raise(signal), 0);
            // raise() returns after the handler has run, so a direct call would already be in
            // seen.
            EXPECT_TRUE(seen.empty()) << "never inside the handler";
            // Bounded, so a lost signal fails the comparison below instead of hanging.
            for (int i = 0; i < 100 && seen.size() < 2; ++i) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            EXPECT_EQ(seen, (std::vector<int>{signal, signal}));
            CStopSignals second([](int) {});
            EXPECT_FALSE(second.Installed()) << "one at a time";
        }
        g_before = 0;
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_EQ(g_before, signal);
        ::sigaction(signal, &old, nullptr);
    }
}

TEST(StopSignals, AFileSizeLimitFailsTheWriteInsteadOfKillingTheProcess) {
    char pattern[] = "/tmp/tenvra-fsize-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    EXPECT_EQ(WriteOverTheLimit(dir + "/a.007", true), 0);
    EXPECT_EQ(WriteOverTheLimit(dir + "/b.007", false), -SIGXFSZ) << "what it guards against";
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no partial file, no temporary";
    std::filesystem::remove_all(dir);
}
