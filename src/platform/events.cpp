/*
 * Keeps each event's state in one flag, changed only under that event's mutex. Raising it wakes
 * plain waits through the event's own condition variable, and wait-for-any calls through a Waiter
 * that each registers with its events. A wake-up is only a hint: the woken thread must still
 * consume the flag, and may find it gone. Locks are taken event first, then waiter, never the
 * other way round.
 */
#include "platform/events.h"

#include <algorithm>
#include <chrono>
#include <thread>

// Lives on the stack of one WaitForAny call; woken remembers a wake-up that arrives before the
// call starts to block.
struct CEvent::Waiter {
    std::mutex mutex;
    std::condition_variable cond;
    bool woken = false;

    void Wake() {
        std::lock_guard<std::mutex> lock(mutex);
        woken = true;
        cond.notify_all();
    }
};

CEvent::CEvent(bool manualReset, bool initialState)
    : m_bManualReset(manualReset), m_bSignalled(initialState) {}

CEvent::~CEvent() = default;

void CEvent::Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSignalled = true;
    if (m_bManualReset) {
        m_cond.notify_all();
    } else {
        // One is enough, since the first thread to consume lowers the flag again.
        m_cond.notify_one();
    }
    // Waking the wait-for-any waiters under our lock keeps each from detaching (and going
    // away) before its wake-up.
    for (Waiter* w : m_waiters) {
        w->Wake();
    }
}

void CEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSignalled = false;
}

bool CEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bSignalled.load();
}

bool CEvent::TryConsume() {
    if (!m_bSignalled) {
        return false;
    }
    if (!m_bManualReset) {
        m_bSignalled = false;
    }
    return true;
}

std::uint32_t CEvent::Wait(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (timeoutMs == INFINITE) {
        m_cond.wait(lock, [this] { return m_bSignalled.load(); });
    } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return m_bSignalled.load(); })) {
        return WAIT_TIMEOUT;
    }
    TryConsume();
    return WAIT_OBJECT_0;
}

void CEvent::Attach(Waiter* waiter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiters.push_back(waiter);
}

void CEvent::Detach(Waiter* waiter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Drops every entry for this waiter, so an event listed twice is fully detached.
    m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), waiter), m_waiters.end());
}

std::uint32_t CEvent::WaitForAny(std::initializer_list<CEvent*> events, std::uint32_t timeoutMs,
                                 std::chrono::microseconds spin) {
    if (events.size() == 0) {
        return WAIT_FAILED;
    }
    using Clock = std::chrono::steady_clock;
    // For INFINITE this lies about 49.7 days ahead and limits only the spin.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    std::uint32_t result = WAIT_TIMEOUT;
    // Consumes the first signalled event in list order; false when none is signalled.
    auto consumeFirst = [&] {
        std::uint32_t index = 0;
        for (CEvent* e : events) {
            if (e->m_bSignalled.load()) {
                std::lock_guard<std::mutex> lock(e->m_mutex);
                // Checked again under the lock, as another thread may have consumed the event
                // since the unlocked look. With the second of two events signalled, result becomes
                // 0 + 1 = 1.
                if (e->TryConsume()) {
                    result = WAIT_OBJECT_0 + index;
                    return true;
                }
            }
            ++index;
        }
        return false;
    };

    if (timeoutMs != 0 && spin.count() > 0) {
        const auto spinEnd = std::min(Clock::now() + spin, deadline);
        do {
            if (consumeFirst()) {
                return result;
            }
            std::this_thread::yield();
        } while (Clock::now() < spinEnd);
    }

    Waiter waiter;
    for (CEvent* e : events) {
        e->Attach(&waiter);
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(waiter.mutex);
            // Cleared before looking: a Set after the look raises it again and the wait returns at
            // once. Clearing it later would lose that wake-up.
            waiter.woken = false;
        }
        if (consumeFirst()) {
            break;
        }
        std::unique_lock<std::mutex> lock(waiter.mutex);
        if (timeoutMs == INFINITE) {
            waiter.cond.wait(lock, [&] { return waiter.woken; });
        } else if (!waiter.cond.wait_until(lock, deadline, [&] { return waiter.woken; })) {
            // Set locks the event and then the waiter, so holding the waiter while consumeFirst
            // locks events could deadlock.
            lock.unlock();
            // One last look: a Set racing with the deadline still counts.
            consumeFirst();
            break;
        }
    }
    for (CEvent* e : events) {
        // Needs the event's lock, so it waits out a Set still using the waiter.
        e->Detach(&waiter);
    }
    return result;
}
