#pragma once
// Tests of the device link against the simulated monitor: a virtual-time backend (time
// passes only when the test advances it), the log probe, and monitors added by number.
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "log_probe.h"
#include "platform/events.h"
#include "sim/sim_backend.h"

class SimLink : public ::testing::Test {
protected:
    CSimMonitor& Add(int number, std::uint64_t seed = 1) {
        CSimMonitorConfig config;
        config.deviceNumber = number;
        config.seed = seed;
        config.clockStart = 0;
        return m_backend.AddMonitor(config);
    }

    CLogProbe m_log;
    CVirtualSimClock m_clock;
    // Declared before anything that opens it: handles go before the backend.
    CSimBackend m_backend{m_clock};
};

// Runs action on a thread of its own while the monitor holds a transfer that never ends by
// itself. True when the action ended within a generous guard: one that waits for the hold
// is let go after a long while (the hold is released) and fails the test instead of hanging
// it. heldAfter: the transfers still held when the action ended. The hold is released
// before this returns.
inline bool EndsWhileHeld(CSimMonitor& monitor, const std::function<void()>& action,
                          int& heldAfter) {
    CEvent ended(true, false);
    std::thread runner([&] {
        action();
        ended.Set();
    });
    const bool inHold = ended.Wait(30000) == WAIT_OBJECT_0;
    heldAfter = monitor.HeldControls();
    monitor.ReleaseControl();
    runner.join();
    return inHold;
}
