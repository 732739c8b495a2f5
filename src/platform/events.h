#pragma once
// Manual- and auto-reset events with timed waits and wait-for-any, on std types only so
// that the thread sanitizer sees every hand-off between the device threads and the frame.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
constexpr std::uint32_t WAIT_TIMEOUT = 258;
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;

class CEvent {
public:
    CEvent(bool manualReset, bool initialState);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;
    ~CEvent();

    void Set();
    void Reset();
    bool IsSet() const;
    // WAIT_OBJECT_0 when signalled (an auto-reset event is then consumed), else WAIT_TIMEOUT.
    std::uint32_t Wait(std::uint32_t timeoutMs);

    // WAIT_OBJECT_0 + index of the first signalled event (in list order), or WAIT_TIMEOUT.
    // An empty list gives WAIT_FAILED. With spin, the events are looked at again and again
    // (the processor given up in between) for that long before the wait blocks: a hand-off
    // that the other thread answers within microseconds then costs neither thread a wake-up.
    static std::uint32_t WaitForAny(std::initializer_list<CEvent*> events, std::uint32_t timeoutMs,
                                    std::chrono::microseconds spin = std::chrono::microseconds(0));

private:
    struct Waiter;
    bool TryConsume();           // called with m_mutex held
    void Attach(Waiter* waiter); // register a wait-for-any waiter
    void Detach(Waiter* waiter);

    const bool m_bManualReset;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    // Written under m_mutex only; read without it to pass over an unsignalled event cheaply.
    std::atomic<bool> m_bSignalled;
    std::vector<Waiter*> m_waiters;
};
