#pragma once
// The sender: one thread that copies this PC's study record from its own store to the
// lab's server, row by row in chain order, whenever the server can be reached. Every row is
// written to the PC's store first, so the program never waits on the network and a server
// that is down, slow or gone loses nothing; the server's copy is always a prefix of the
// PC's chain, and a row's id keeps it from being written twice.
//
// Standard library only (std::thread, mutex, condition variable, a pipe to end a connection
// attempt), so the thread sanitizer sees every hand-off. The report callback runs on the
// sender's thread: the frame posts what it is told to its own thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CPgStore;

struct CLabStatus {
    bool reachable = false;   // the last attempt reached the server
    std::int64_t waiting = 0; // rows of this PC's chain the server does not hold yet
    std::string problem;      // why rows wait, for the user; "" when nothing is wrong
    std::string brief;        // the same in a few words, for the message pane
    bool operator==(const CLabStatus&) const = default;
};

// "Lab store: 3 waiting", "Lab store: up to date".
std::string LabStatusText(const CLabStatus& status);

struct CLabSenderOptions {
    int batchRows = 200;     // rows per transaction on the server
    int retryFirstMs = 1000; // the first wait after a failed attempt, doubled up to the next
    int retryMaxMs = 30000;
    int checkMs = 2000; // how often the PC's store is looked at without a wake-up
    int connectTimeoutS = 5;
};

class CLabSender {
public:
    // localPath: this PC's SQLite store; conninfo: the server (checked by the caller).
    CLabSender(std::string localPath, std::string conninfo,
               std::function<void(const CLabStatus&)> report, CLabSenderOptions options = {});
    ~CLabSender();
    CLabSender(const CLabSender&) = delete;
    CLabSender& operator=(const CLabSender&) = delete;

    void Start();
    // New rows are in the PC's store: look now rather than at the next check.
    void Wake();
    // Ends a connection attempt or a statement under way and joins the thread.
    void Stop();
    // The last status reported (any thread).
    CLabStatus Status() const;

private:
    void Run();
    // Waits until woken, stopped or ms have passed; false when stopped.
    bool Pause(int ms);
    void Report(const CLabStatus& status);

    const std::string m_localPath;
    const std::string m_conninfo;
    const std::function<void(const CLabStatus&)> m_report;
    const CLabSenderOptions m_options;

    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_bStop = false;
    bool m_bWake = false;
    CLabStatus m_status;
    CPgStore* m_pActive = nullptr; // the connection in use, for Stop's cancel
    int m_abortPipe[2] = {-1, -1};
    std::thread m_thread;
};
