#pragma once
// The simulated monitor's monotonic clock, in microseconds since the clock's own start.
// A real-time clock (optionally sped up) paces interactive and soak runs; a virtual clock
// that only a test moves makes a 15-second measurement take no real time at all.
//
// Monitors wait on their own condition variables; a clock that jumps tells them through a
// waker so that a reader blocked in a bounded wait sees the packets that just became due.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class ISimClock {
public:
    virtual ~ISimClock() = default;

    virtual std::int64_t NowUs() const = 0;
    // Real microseconds until the clock reaches simUs, or -1 when only an outside
    // advance can get it there (a virtual clock).
    virtual std::int64_t RealUsUntil(std::int64_t simUs) const = 0;

    // Called (from the advancing thread) whenever the clock jumps forward. Returns an id
    // for RemoveWaker; after RemoveWaker returns, the waker is not running and will not run.
    virtual int AddWaker(std::function<void()> waker) = 0;
    virtual void RemoveWaker(int id) = 0;
};

// Real time from std::chrono::steady_clock, multiplied by a speed factor (> 0).
class CSteadySimClock : public ISimClock {
public:
    explicit CSteadySimClock(double speed = 1.0);
    std::int64_t NowUs() const override;
    std::int64_t RealUsUntil(std::int64_t simUs) const override;
    int AddWaker(std::function<void()>) override { return 0; }
    void RemoveWaker(int) override {}

private:
    const std::chrono::steady_clock::time_point m_start;
    const double m_speed;
};

// Stands still until Advance; every advance wakes the monitors that use the clock.
class CVirtualSimClock : public ISimClock {
public:
    std::int64_t NowUs() const override { return m_nowUs.load(); }
    std::int64_t RealUsUntil(std::int64_t simUs) const override;
    int AddWaker(std::function<void()> waker) override;
    void RemoveWaker(int id) override;

    void AdvanceUs(std::int64_t us);
    void AdvanceMs(std::int64_t ms) { AdvanceUs(ms * 1000); }

private:
    std::atomic<std::int64_t> m_nowUs{0};
    std::mutex m_wakerMutex; // held while wakers run, so RemoveWaker waits for a running one
    std::vector<std::pair<int, std::function<void()>>> m_wakers;
    int m_nextId = 1;
};
