#pragma once
// Keeps the requests the program makes of the monitor apart. The monitor is to see few
// requests a second and never two close together: a control transfer starts at least 4 ms
// after the end of the control transfer before it, and a control transfer and an OUT-pipe
// write are at least 2 ms apart in either order, whichever thread makes them. Only what is
// left of that spacing is waited for, so a request after a quiet spell goes out at once and
// the user-interface thread is not held by a fixed pause around every state poll.
//
// A request also waits while one of the other kind is under way on another thread (its end,
// from which the spacing counts, is not known yet). A transfer takes a few milliseconds; one
// still under way after USB_SPACING_BUSY_WAIT_MS hangs, and the request goes ahead rather
// than hold the window behind it. Two control transfers are kept apart by the command lock,
// not here.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

enum class EUsbRequest { Control, Write };

constexpr std::chrono::milliseconds USB_CONTROL_SPACING{4}; // control after control
constexpr std::chrono::milliseconds USB_MIXED_SPACING{2};   // control and write, either order
constexpr std::uint32_t USB_SPACING_BUSY_WAIT_MS = 20;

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

    // Waits until a request of this kind may start, and counts it as under way.
    void Begin(EUsbRequest kind);
    // The request has ended now.
    void End(EUsbRequest kind);

private:
    static int Index(EUsbRequest kind) { return kind == EUsbRequest::Control ? 0 : 1; }

    IRequestClock& m_clock;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    // By kind: whether one has ended, when the last one ended, how many are under way.
    bool m_bEnded[2] = {false, false};
    IRequestClock::TimePoint m_lastEnd[2] = {};
    int m_nUnderWay[2] = {0, 0};
};

// One request between Begin and End.
class CSpacedRequest {
public:
    CSpacedRequest(CRequestSpacing& spacing, EUsbRequest kind) : m_spacing(spacing), m_kind(kind) {
        m_spacing.Begin(m_kind);
    }
    ~CSpacedRequest() { m_spacing.End(m_kind); }
    CSpacedRequest(const CSpacedRequest&) = delete;
    CSpacedRequest& operator=(const CSpacedRequest&) = delete;

private:
    CRequestSpacing& m_spacing;
    const EUsbRequest m_kind;
};
