/*
 * Runs device work on its own thread and returns each outcome to the window's thread. Ask queues a
 * request, HandOver moves one at a time into a slot, and Main runs it and puts it among the
 * finished ones. A posted message is to lead to OnDone, which calls the done functions and hands
 * over the next. The queue, insert points and hold count are used without the mutex, so they
 * belong to the window's thread; the slot, finished list and flags are shared under it.
 */
#include "device/request_thread.h"

#include <chrono>

#include "device/usb_device.h"

CRequestThread::CRequestThread(IMsgTarget& window, UINT doneMsg)
    : m_window(window), m_doneMsg(doneMsg), m_insertAt(m_queue.end()) {}

CRequestThread::~CRequestThread() {
    if (IsRunning()) {
        Stop();
    }
}

void CRequestThread::Start(CUsbDevice& device) {
    if (IsRunning()) {
        return;
    }
    m_pDevice = &device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Must precede the new thread: with the flag left from an earlier Stop, Main would return
        // at once.
        m_bStop = false;
    }
    m_thread = std::thread(&CRequestThread::Main, this);
    HandOver();
}

void CRequestThread::Stop() {
    if (!IsRunning()) {
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bStop = true;
        // Main has not taken this request, and will not once m_bStop is set. It comes back undone,
        // and m_nUnderWay is zeroed because the loop below would otherwise never end.
        if (m_bSlotFull) {
            m_bSlotFull = false;
            m_nUnderWay = 0;
            CRequest dropped = std::move(m_slot);
            dropped.work = nullptr;
            m_finished.push_back(std::move(dropped));
        }
        m_wake.notify_all();
        // A monitor that does not answer would hold the join for the transfer limit. A
        // cancel that lands before the transfer begins is missed by it, so it is repeated
        // until the work has ended.
        while (m_nUnderWay != 0) {
            if (m_ended.wait_for(lock, std::chrono::milliseconds(REQUEST_CANCEL_REPEAT_MS),
                                 [this] { return m_nUnderWay == 0; })) {
                break;
            }
            // Main needs the mutex to record that its work has ended, so it is not held during the
            // cancel.
            lock.unlock();
            m_pDevice->cancelTransfers();
            lock.lock();
        }
    }
    m_thread.join();
    m_pDevice = nullptr;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Requests that never ran follow the finished ones in queue order; their done functions
        // are still called.
        for (CRequest& request : m_queue) {
            request.work = nullptr;
            m_finished.push_back(std::move(request));
        }
        post = !m_finished.empty() && !m_bPosted;
        m_bPosted = m_bPosted || post;
    }
    m_queue.clear();
    // clear() invalidated iterators to the removed entries. Stop may be called from inside a done
    // function, so the points saved by Continue are reset too.
    m_insertAt = m_queue.end();
    for (auto* saved : m_insertStack) {
        *saved = m_queue.end();
    }
    if (post) {
        m_window.PostMessage(m_doneMsg, 0, 0);
    }
}

void CRequestThread::Ask(Work work, Done done) {
    CRequest request;
    request.number = m_nNextNumber++;
    request.work = std::move(work);
    request.done = std::move(done);
    if (!IsRunning()) {
        // Nothing to run it on: its outcome (nothing done) comes back all the same.
        request.work = nullptr;
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished.push_back(std::move(request));
            post = !m_bPosted;
            m_bPosted = true;
        }
        if (post) {
            m_window.PostMessage(m_doneMsg, 0, 0);
        }
        return;
    }
    // Inserting before m_insertAt leaves it in place, so several requests asked in a row keep
    // their order.
    m_queue.insert(m_insertAt, std::move(request));
    HandOver();
}

void CRequestThread::OnDone() {
    std::vector<CRequest> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Lowered before the done functions run, so an outcome that arrives during them posts its
        // own message. They run on a swapped-out list without the mutex, since they may call Ask,
        // which locks it.
        m_bPosted = false;
        finished.swap(m_finished);
    }
    for (CRequest& request : finished) {
        if (request.done) {
            Continue(request.done);
        }
    }
    HandOver();
}

void CRequestThread::Continue(const Done& fn) {
    // What it asks for goes before the requests that were waiting already.
    std::list<CRequest>::iterator saved = m_insertAt;
    // The address is stored, not the iterator, so that HandOver can move the saved point on when
    // its entry leaves the queue. With 5 and 6 waiting, a done function that asks for 7 yields 7,
    // 5, 6, unless 7 is handed over at once.
    m_insertStack.push_back(&saved);
    m_insertAt = m_queue.begin();
    fn();
    m_insertStack.pop_back();
    m_insertAt = saved;
}

void CRequestThread::Hold() {
    ++m_nHolds;
}

void CRequestThread::Release() {
    // Holds nest, and only the last Release hands over; one without a matching Hold does nothing.
    if (m_nHolds > 0 && --m_nHolds == 0) {
        HandOver();
    }
}

std::uint64_t CRequestThread::UnderWay() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nUnderWay;
}

bool CRequestThread::Working() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nUnderWay != 0 || !m_finished.empty();
}

void CRequestThread::HandOver() {
    if (m_nHolds > 0 || m_queue.empty() || !IsRunning()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // One at a time, and only once the window has handled the outcome before.
        if (m_nUnderWay != 0 || !m_finished.empty() || m_bStop) {
            return;
        }
        const auto front = m_queue.begin();
        // Erasing the front would leave an insert point that names it dangling, so each such point
        // moves to the next entry first.
        if (m_insertAt == front) {
            m_insertAt = std::next(front);
        }
        for (auto* saved : m_insertStack) {
            if (*saved == front) {
                *saved = std::next(front);
            }
        }
        m_slot = std::move(*front);
        m_queue.erase(front);
        m_bSlotFull = true;
        // Set at the handover, not when Main wakes, so the request counts as under way in between.
        // Zero stands for idle.
        m_nUnderWay = m_slot.number;
    }
    m_wake.notify_all();
}

void CRequestThread::Main() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bStop || m_bSlotFull; });
        if (m_bStop) {
            return;
        }
        CRequest request = std::move(m_slot);
        m_bSlotFull = false;
        lock.unlock();
        if (request.work) {
            request.work(*m_pDevice);
        }
        // Frees whatever the work holds on this thread, before the window can see the outcome.
        request.work = nullptr;
        lock.lock();
        // Added under the same lock that clears m_nUnderWay, so Working() sees no idle moment
        // between the two.
        m_finished.push_back(std::move(request));
        m_nUnderWay = 0;
        m_ended.notify_all();
        if (!m_bPosted) {
            m_bPosted = true;
            lock.unlock();
            m_window.PostMessage(m_doneMsg, 0, 0);
            lock.lock();
        }
    }
}
