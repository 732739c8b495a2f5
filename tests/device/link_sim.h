#pragma once
// Tests of the device link against the simulated monitor: a virtual-time backend (time
// passes only when the test advances it), the log probe, and monitors added by number.
#include <gtest/gtest.h>
#include <string>

#include "log_probe.h"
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
