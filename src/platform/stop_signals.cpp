/*
 * Carries signals from the handler, where hardly anything may be called, to an ordinary callback
 * in the Qt event loop. OnStopSignal writes a byte to a non-blocking pipe, the notifier sees the
 * read end become readable, and Drain calls m_onSignal per byte. The handler finds the pipe
 * through a global, which also marks that an object is active.
 */
#include "platform/stop_signals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The write end of the one object's pipe, for the handler; -1 while there is none.
std::atomic<int> g_signalPipe{-1};
// The former actions, by the same index as kStopSignals, for the destructor to put back.
struct sigaction g_before[sizeof kStopSignals / sizeof kStopSignals[0]];

extern "C" void OnStopSignal(int signal) {
    // Only what is safe in a handler: one write, errno kept for the code interrupted.
    const int saved = errno;
    const int fd = g_signalPipe.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        (void)!::write(fd, &number, 1);
    }
    errno = saved;
}

} // namespace

void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

CStopSignals::CStopSignals(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal)) {
    // A second object sees the global taken and stays inert, with both ends at -1; its destructor
    // then leaves the first one's handlers alone.
    if (g_signalPipe.load() >= 0 || ::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    m_pNotifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
    // Published before the handlers go in, so a signal arriving straight after sigaction already
    // has a pipe to write to.
    g_signalPipe.store(m_pipe[1]);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls that can be restarted resume instead of failing with EINTR in
    // unrelated code.
    action.sa_flags = SA_RESTART;
    m_bInstalled = true;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (::sigaction(kStopSignals[i], &action, &g_before[i]) != 0) {
            m_bInstalled = false;
        }
    }
}

CStopSignals::~CStopSignals() {
    if (m_pipe[1] < 0) {
        return;
    }
    // Teardown runs backwards: handlers first, then the global, then the notifier, and the
    // descriptors last. Closing the pipe earlier could let the handler write into an unrelated
    // file that had received the same number.
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &g_before[i], nullptr);
    }
    g_signalPipe.store(-1);
    m_pNotifier.reset();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void CStopSignals::Drain() {
    unsigned char numbers[16];
    // Reads until the pipe is empty, since several signals may be waiting behind one notification.
    for (;;) {
        const ssize_t n = ::read(m_pipe[0], numbers, sizeof numbers);
        if (n <= 0) {
            return; // empty (EAGAIN) or gone
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (m_onSignal) {
                m_onSignal(numbers[i]);
            }
        }
    }
}
