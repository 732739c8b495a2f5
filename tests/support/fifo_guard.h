#pragma once
// A named pipe that nobody writes to, for readers that must refuse it rather than wait for
// a writer. Should a reader block on it anyway, the guard opens the writing end after a
// generous deadline so the test ends (and fails) instead of hanging.
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class CFifoGuard {
public:
    explicit CFifoGuard(std::string path) : m_path(std::move(path)) {
        m_bMade = ::mkfifo(m_path.c_str(), 0600) == 0;
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_cond.wait_for(lock, std::chrono::seconds(5), [this] { return m_bDone; })) {
                return;
            }
            // Someone is stuck opening the pipe for reading: let them through.
            for (int i = 0; i < 100 && !m_bDone; ++i) {
                int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_bUnblocked = true;
                    ::close(fd);
                }
                m_cond.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_bDone; });
            }
        });
    }
    ~CFifoGuard() {
        Done();
        ::unlink(m_path.c_str());
    }
    CFifoGuard(const CFifoGuard&) = delete;
    CFifoGuard& operator=(const CFifoGuard&) = delete;

    bool Made() const { return m_bMade; }
    const std::string& Path() const { return m_path; }
    // Ends the watch; true when a reader had to be let through (it blocked on the pipe).
    bool Done() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bDone = true;
        }
        m_cond.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_bUnblocked;
    }

private:
    std::string m_path;
    bool m_bMade = false;
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_bDone = false;
    bool m_bUnblocked = false;
    std::thread m_thread;
};
