#pragma once
// One thread for the slow work that must never hold up the user-interface thread (a data
// file's write and its fsyncs, a store's append): jobs run one at a time, in the order they
// were posted. A job may have a second part that runs afterwards on the user-interface
// thread: when a job's work has ended the thread posts a message to its target, and the
// handler of that message calls RunFinished, which runs the ended jobs' second parts in
// posting order. So what the user sees of each job comes in the order the jobs were posted.
//
// std types only, so that the thread sanitizer sees every hand-off: a job's work and its
// second part are ordered by the thread's own lock, whatever the target's messages do.
//
// A job's work must own what it uses (copies, shared pointers), never its poster: when the
// disk stops answering at close, Stop lets go of the thread, which then finishes on its own.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/messages.h"

class CWriterThread {
public:
    using Work = std::function<void()>;
    using Finish = std::function<void()>;

    // target (may be null: nobody is told, RunFinished is polled) gets msg with wParam and
    // lParam 0 each time a job's work has ended. The thread starts with the first job.
    CWriterThread(IMsgTarget* target, UINT msg);
    // Stop without a bound: every job posted is worked before the thread is joined.
    ~CWriterThread();
    CWriterThread(const CWriterThread&) = delete;
    CWriterThread& operator=(const CWriterThread&) = delete;

    // Queues a job behind every job posted before; finish (may be empty) runs in RunFinished
    // once work has ended. False after Stop (the job is dropped).
    bool Post(Work work, Finish finish = {});
    // User-interface thread: runs the second parts of the jobs whose work has ended, oldest
    // first, until none is left; returns how many ran. A second part may post jobs and may
    // run a modal dialog: a call made meanwhile (the dialog's event loop handling the next
    // message) returns 0 at once, and the outer call runs what ended meanwhile afterwards.
    std::size_t RunFinished();
    // Jobs posted whose second part has not run yet: queued, being worked, or ended.
    std::size_t Outstanding() const;
    // Whether the work of every job posted so far has ended.
    bool Idle() const;
    // Waits up to timeoutMs (INFINITE from events.h: no bound) for the work of every job
    // posted so far to end. True when it has.
    bool WaitIdle(std::uint32_t timeoutMs);
    // Takes no more jobs, waits up to timeoutMs for the work of those posted, and ends the
    // thread: joined when its work has ended (true), otherwise let go of to finish on its own
    // (false). Second parts not yet run are dropped.
    bool Stop(std::uint32_t timeoutMs);

private:
    struct CJob {
        Work work;
        Finish finish;
    };
    // What the thread shares with its owner; the thread holds it too, so that a thread let
    // go of never touches a destroyed owner.
    struct CShared {
        std::mutex mutex;
        std::condition_variable wake; // a job queued, or stop
        std::condition_variable idle; // a job's work ended
        std::deque<CJob> queued;
        std::deque<Finish> ended;
        bool working = false;
        bool stop = false;
        IMsgTarget* target = nullptr; // cleared by Stop: a thread let go of tells nobody
        UINT msg = 0;
    };
    static void Loop(std::shared_ptr<CShared> shared);
    bool WaitIdleLocked(std::unique_lock<std::mutex>& lock, std::uint32_t timeoutMs);

    std::shared_ptr<CShared> m_shared;
    std::thread m_thread;
    bool m_bStopped = false;
    bool m_bRunningFinished = false; // inside RunFinished (user-interface thread only)
};
