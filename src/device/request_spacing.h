#pragma once
// Keeps the requests the program makes of the monitor apart. The monitor is to see few
// requests a second and never two close together: a control transfer starts at least 4 ms
// after the end of the control transfer before it, and a control transfer and an OUT-pipe
// write are at least 2 ms apart in either order, whichever thread makes them. Only what is
// left of that spacing is waited for, so a request after a quiet spell goes out at once and
// the user-interface thread is not held by a fixed pause around every state poll.
//
// Requests take turns in the order they ask, whichever thread makes them: one waits for the
// request before it to end, since the spacing counts from that end. A transfer takes a few
// milliseconds; one still under way after USB_SPACING_BUSY_WAIT_MS hangs, and the request
// behind it goes ahead rather than hold the window. (Control transfers also wait for the
// command lock, which orders them the same way.)
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

enum class EUsbRequest { Control, Write };

constexpr std::chrono::milliseconds USB_CONTROL_SPACING{4}; // control after control
constexpr std::chrono::milliseconds USB_MIXED_SPACING{2};   // control and write, either order
constexpr std::uint32_t USB_SPACING_BUSY_WAIT_MS = 50;

// The time the spacing is measured and waited in; the steady clock unless a test gives its
// own.
class IRequestClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~IRequestClock() = default;
    virtual TimePoint Now() = 0;
    virtual void SleepUntil(TimePoint until) = 0;
};

class CRequestSpacing {
public:
    // clock null: the steady clock and real sleeps.
    explicit CRequestSpacing(IRequestClock* clock = nullptr);
    CRequestSpacing(const CRequestSpacing&) = delete;
    CRequestSpacing& operator=(const CRequestSpacing&) = delete;

    // The least time from the end of a request of kind before to the start of one of kind
    // next.
    static std::chrono::milliseconds Gap(EUsbRequest before, EUsbRequest next);

    // Waits for the turn and what is left of the spacing; the ticket goes back to End.
    std::uint64_t Begin(EUsbRequest kind);
    // The request has ended now.
    void End(EUsbRequest kind, std::uint64_t ticket);

private:
    static int Index(EUsbRequest kind) { return kind == EUsbRequest::Control ? 0 : 1; }

    IRequestClock& m_clock;
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_nNextTicket = 0;
    // Every ticket below this one has ended (or was given up waiting for).
    std::uint64_t m_nServing = 0;
    // By kind: whether one has ended, and when the last one did.
    bool m_bEnded[2] = {false, false};
    IRequestClock::TimePoint m_lastEnd[2] = {};
};

// One request between Begin and End.
class CSpacedRequest {
public:
    CSpacedRequest(CRequestSpacing& spacing, EUsbRequest kind)
        : m_spacing(spacing), m_kind(kind), m_nTicket(m_spacing.Begin(kind)) {}
    ~CSpacedRequest() { m_spacing.End(m_kind, m_nTicket); }
    CSpacedRequest(const CSpacedRequest&) = delete;
    CSpacedRequest& operator=(const CSpacedRequest&) = delete;

private:
    CRequestSpacing& m_spacing;
    const EUsbRequest m_kind;
    const std::uint64_t m_nTicket;
};
