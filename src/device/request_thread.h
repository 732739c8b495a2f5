#pragma once
// The window's requests to the monitor, made on a thread of their own so that the
// user-interface thread never waits on the monitor: a monitor that stops answering holds
// this thread (up to the transfer limit, or until the stop cancels the transfer), never the
// window.
//
// The window asks with a piece of work (the device operations, run here) and what to do
// with their outcome (run on the window's thread when the window handles doneMsg). The
// requests reach the monitor in the order the window made them as if each had been made on
// the spot: one at a time, the next one only after the window has handled the one before,
// and a request asked while the outcome of another is handled goes before those asked
// earlier (it is the rest of that operation). Hold keeps the next one back (a pause
// between two requests of one operation).
//
// Ask, OnDone, Hold, Release, Start and Stop belong to the window's thread. The work of a
// request that cannot run (no device, or the stop came first) is left out; its outcome
// still comes back, so every operation ends.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/messages.h"

class CUsbDevice;

// How often the stop repeats its cancel of a transfer under way until the work has ended.
constexpr std::uint32_t REQUEST_CANCEL_REPEAT_MS = 10;

class CRequestThread {
public:
    using Work = std::function<void(CUsbDevice&)>;
    using Done = std::function<void()>;

    // doneMsg is posted to window whenever outcomes are ready for OnDone.
    CRequestThread(IMsgTarget& window, UINT doneMsg);
    CRequestThread(const CRequestThread&) = delete;
    CRequestThread& operator=(const CRequestThread&) = delete;
    ~CRequestThread();

    // Starts the thread for device; requests asked before (and not dropped) go to it.
    void Start(CUsbDevice& device);
    // Drops what waits, cancels a transfer under way (again and again until its work has
    // ended) and joins the thread. The outcomes of all of them come back through OnDone.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    void Ask(Work work, Done done = {});
    // On doneMsg: runs the outcomes that are ready, in order, then hands the next request
    // over.
    void OnDone();
    // Runs fn now as the rest of an operation: what it asks goes before the requests that
    // were waiting already (OnDone runs each outcome so).
    void Continue(const Done& fn);
    // Keeps requests back from the thread until Release (nested holds count).
    void Hold();
    void Release();

    // The request now with the thread (0: none); each request has its own number.
    std::uint64_t UnderWay() const;
    // A request is with the thread, or an outcome waits for OnDone.
    bool Working() const;
    // Requests waiting for their turn (held or behind the one under way).
    std::size_t Waiting() const { return m_queue.size(); }

private:
    struct CRequest {
        std::uint64_t number = 0;
        Work work;
        Done done;
    };
    void Main();
    void HandOver();
    void Finish(CRequest request); // with m_mutex held

    IMsgTarget& m_window;
    const UINT m_doneMsg;

    // The window's thread only.
    std::list<CRequest> m_queue;
    // Where a request asked now goes: before this one (end(): at the back). While outcomes
    // are handled it points at the first request that was waiting before; the entries of
    // outer handlings wait on the stack.
    std::list<CRequest>::iterator m_insertAt;
    std::vector<std::list<CRequest>::iterator*> m_insertStack;
    std::uint64_t m_nNextNumber = 1;
    int m_nHolds = 0;
    CUsbDevice* m_pDevice = nullptr;
    std::thread m_thread;

    // Shared with the thread.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_ended; // the work under way has ended
    bool m_bStop = false;
    bool m_bSlotFull = false;         // m_slot holds a request for the thread
    CRequest m_slot;                  // the request handed over
    std::uint64_t m_nUnderWay = 0;    // handed over and not yet finished
    std::vector<CRequest> m_finished; // outcomes waiting for OnDone
    bool m_bPosted = false;           // doneMsg posted and not yet handled
};
