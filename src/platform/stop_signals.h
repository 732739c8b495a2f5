#pragma once
// The signals that end a desktop program from outside (a logout or shutdown: SIGTERM, SIGHUP;
// Ctrl+C in a terminal: SIGINT) turned into a call on the user-interface thread, so that the
// window closes as File > Exit closes it. The handler itself only writes the signal's number
// to a pipe; a socket notifier reads it on the thread that made the object. One object at a
// time.
//
// And a file-size limit (ulimit -f) that would kill the process with SIGXFSZ in the middle of
// a write: ignored, the write then fails with EFBIG ("File too large") like any other.
#include <functional>
#include <memory>

class QSocketNotifier;

// Ignores SIGXFSZ for the whole process (and what it starts); call first thing in main.
void IgnoreFileSizeSignal();

class CStopSignals {
public:
    // onSignal gets the signal's number, on this thread, once for each signal that came.
    explicit CStopSignals(std::function<void(int)> onSignal);
    // The signals' handlers of before are back.
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // False when the pipe or a handler could not be set up (the signals then end the
    // program as they would without this object).
    bool Installed() const { return m_bInstalled; }

private:
    void Drain();

    std::function<void(int)> m_onSignal;
    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    bool m_bInstalled = false;
};
