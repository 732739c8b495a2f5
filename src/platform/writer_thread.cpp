/*
 * Moves each job from queued to working to ended under the one mutex of the shared block, and runs
 * the job's own code outside that lock. Post adds at the back, Loop takes from the front on the
 * worker thread, and RunFinished empties ended on its caller's thread. m_thread, m_bStopped and
 * m_bRunningFinished are not guarded by the mutex, so Post, RunFinished and Stop belong on one
 * thread.
 */
#include "platform/writer_thread.h"

#include <chrono>
#include <utility>

#include "platform/events.h"

CWriterThread::CWriterThread(IMsgTarget* target, UINT msg) : m_shared(std::make_shared<CShared>()) {
    m_shared->target = target;
    m_shared->msg = msg;
}

CWriterThread::~CWriterThread() {
    Stop(INFINITE);
}

bool CWriterThread::Post(Work work, Finish finish) {
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->stop) {
            return false;
        }
        m_shared->queued.push_back({std::move(work), std::move(finish)});
    }
    // The job is already queued, so a thread started here finds it through the wait's condition
    // even if the notify below comes before it waits.
    if (!m_thread.joinable()) {
        m_thread = std::thread(Loop, m_shared);
    }
    m_shared->wake.notify_one();
    return true;
}

void CWriterThread::Loop(std::shared_ptr<CShared> shared) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return !shared->queued.empty() || shared->stop; });
        if (shared->queued.empty()) {
            return; // stopped, nothing left
        }
        CJob job = std::move(shared->queued.front());
        shared->queued.pop_front();
        // Set before the lock is let go: the job has left queued, and without this mark a waiter
        // would take the empty queue for idle while the work still runs.
        shared->working = true;
        lock.unlock();
        if (job.work) {
            job.work();
        }
        job.work = nullptr; // what it held goes now, on this thread
        lock.lock();
        shared->working = false;
        shared->ended.push_back(std::move(job.finish));
        IMsgTarget* target = shared->target;
        const UINT msg = shared->msg;
        shared->idle.notify_all();
        if (target != nullptr) {
            // Under the lock, so that Stop cannot clear the target and its owner go meanwhile.
            target->PostMessage(msg, 0, 0);
        }
    }
}

std::size_t CWriterThread::RunFinished() {
    if (m_bRunningFinished) {
        return 0;
    }
    m_bRunningFinished = true;
    std::size_t ran = 0;
    for (;;) {
        Finish finish;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            if (m_shared->ended.empty()) {
                break;
            }
            // Taken out under the lock but run after its release, so that a second part can call
            // Post, which locks the same mutex.
            finish = std::move(m_shared->ended.front());
            m_shared->ended.pop_front();
        }
        if (finish) {
            finish();
        }
        ++ran;
    }
    m_bRunningFinished = false;
    return ran;
}

std::size_t CWriterThread::Outstanding() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // A second part being run has left ended, so the flag stands for it: two queued, one worked,
    // one ended and one running give 2 + 1 + 1 + 1 = 5.
    return m_shared->queued.size() + (m_shared->working ? 1 : 0) + m_shared->ended.size() +
           (m_bRunningFinished ? 1 : 0);
}

bool CWriterThread::Idle() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->queued.empty() && !m_shared->working;
}

bool CWriterThread::WaitIdleLocked(std::unique_lock<std::mutex>& lock, std::uint32_t timeoutMs) {
    auto idle = [this] { return m_shared->queued.empty() && !m_shared->working; };
    if (timeoutMs == INFINITE) {
        m_shared->idle.wait(lock, idle);
        return true;
    }
    return m_shared->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
}

bool CWriterThread::WaitIdle(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    return WaitIdleLocked(lock, timeoutMs);
}

bool CWriterThread::Stop(std::uint32_t timeoutMs) {
    if (m_bStopped) {
        return !m_thread.joinable();
    }
    m_bStopped = true;
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        m_shared->stop = true;
        ended = WaitIdleLocked(lock, timeoutMs);
        m_shared->target = nullptr;
        m_shared->ended.clear();
    }
    // A thread asleep on an empty queue has to wake to see stop, or the join below would never
    // return.
    m_shared->wake.notify_all();
    if (!m_thread.joinable()) {
        return true;
    }
    if (ended) {
        m_thread.join();
        return true;
    }
    // The disk does not answer: the thread finishes its jobs on its own, on what they own.
    m_thread.detach();
    return false;
}
