/*
 * Spaces out requests by handing out numbered turns. Begin takes a ticket, waits until earlier
 * ones have ended or its patience runs out, then sleeps until the gap is over. End stamps the
 * finish time and passes the turn on, so each Begin needs its End.
 */
#include "device/request_spacing.h"

#include <algorithm>
#include <thread>

namespace {

class CSteadyRequestClock : public IRequestClock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void SleepUntil(TimePoint until) override { std::this_thread::sleep_until(until); }
};

IRequestClock& SteadyClock() {
    static CSteadyRequestClock clock; // holds nothing
    return clock;
}

constexpr EUsbRequest kKinds[2] = {EUsbRequest::Control, EUsbRequest::Write};

} // namespace

CRequestSpacing::CRequestSpacing(IRequestClock* clock)
    : m_clock(clock != nullptr ? *clock : SteadyClock()) {}

std::chrono::milliseconds CRequestSpacing::Gap(EUsbRequest before, EUsbRequest next) {
    if (before == EUsbRequest::Control && next == EUsbRequest::Control) {
        return USB_CONTROL_SPACING;
    }
    if (before != next) {
        return USB_MIXED_SPACING;
    }
    return std::chrono::milliseconds(0); // writes follow each other as fast as they come
}

std::uint64_t CRequestSpacing::Begin(EUsbRequest kind) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::uint64_t ticket = m_nNextTicket++;
    // The result is not checked: after a timeout the request goes ahead out of turn.
    m_turn.wait_for(lock, std::chrono::milliseconds(USB_SPACING_BUSY_WAIT_MS),
                    [&] { return m_nServing >= ticket; });
    bool due = false;
    IRequestClock::TimePoint start{};
    for (EUsbRequest before : kKinds) {
        const int i = Index(before);
        // The later due time wins: with a control ended at 10 ms and a write at 11, a control is
        // due at 14, not 13.
        if (m_bEnded[i] && (!due || m_lastEnd[i] + Gap(before, kind) > start)) {
            start = m_lastEnd[i] + Gap(before, kind);
            due = true;
        }
    }
    // Sleeping with the mutex held would block End and other callers.
    lock.unlock();
    if (due && m_clock.Now() < start) {
        m_clock.SleepUntil(start);
    }
    return ticket;
}

void CRequestSpacing::End(EUsbRequest kind, std::uint64_t ticket) {
    const IRequestClock::TimePoint now = m_clock.Now();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int i = Index(kind);
        m_bEnded[i] = true;
        m_lastEnd[i] = now;
        // An overdue ticket 4 ending after ticket 5 must not move the turn back from 6 to 5.
        m_nServing = std::max(m_nServing, ticket + 1);
    }
    m_turn.notify_all();
}
