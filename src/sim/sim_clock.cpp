/*
 * Supplies simulated time in two ways: steady_clock scaled by a factor, or a counter moved only by
 * AdvanceUs. Waiting code asks RealUsUntil how long to sleep; the virtual clock cannot say, and
 * calls the registered wakers after each jump instead.
 */
#include "sim/sim_clock.h"

#include <algorithm>
#include <cmath>

CSteadySimClock::CSteadySimClock(double speed)
    : m_start(std::chrono::steady_clock::now()), m_speed(speed > 0 ? speed : 1.0) {}

std::int64_t CSteadySimClock::NowUs() const {
    auto real = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - m_start)
                    .count();
    return static_cast<std::int64_t>(static_cast<double>(real) * m_speed);
}

std::int64_t CSteadySimClock::RealUsUntil(std::int64_t simUs) const {
    std::int64_t ahead = simUs - NowUs();
    if (ahead <= 0) {
        return 0;
    }
    // Rounded up so a sleeper does not wake early: 1000 us ahead at speed 3 gives 334, not 333.
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(ahead) / m_speed));
}

std::int64_t CVirtualSimClock::RealUsUntil(std::int64_t simUs) const {
    return simUs <= NowUs() ? 0 : -1;
}

int CVirtualSimClock::AddWaker(std::function<void()> waker) {
    std::lock_guard<std::mutex> lock(m_wakerMutex);
    int id = m_nextId++;
    m_wakers.emplace_back(id, std::move(waker));
    return id;
}

void CVirtualSimClock::RemoveWaker(int id) {
    std::lock_guard<std::mutex> lock(m_wakerMutex);
    m_wakers.erase(std::remove_if(m_wakers.begin(), m_wakers.end(),
                                  [id](const auto& w) { return w.first == id; }),
                   m_wakers.end());
}

void CVirtualSimClock::AdvanceUs(std::int64_t us) {
    if (us <= 0) {
        return;
    }
    // Time moves before the wakers run, so they see the new time. They run under m_wakerMutex and
    // must not add or remove wakers or advance the clock.
    m_nowUs.fetch_add(us);
    std::lock_guard<std::mutex> lock(m_wakerMutex);
    for (auto& w : m_wakers) {
        w.second();
    }
}
