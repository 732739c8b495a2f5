#pragma once
// A virtual-time backend with one open monitor, and helpers that read what has become due.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "device/control_records.h"
#include "device/packets.h"
#include "sim/sim_backend.h"

struct CSimPacket {
    std::vector<std::uint8_t> bytes;
    int Type() const { return PacketType(bytes.data(), bytes.size()); }
};

class SimFixture : public ::testing::Test {
protected:
    SimFixture();
    ~SimFixture() override;

    // Opens monitor index with its pipes.
    std::unique_ptr<IUsbHandle> OpenMonitor(std::size_t index);

    // Every packet due now, without waiting in real time.
    std::vector<CSimPacket> Drain();
    // Advances virtual time in steps of stepMs, collecting the packets as a reader would.
    std::vector<CSimPacket> Run(int totalMs, int stepMs = 40);
    // Runs until the monitor is in state (or maxMs pass); the packets on the way.
    std::vector<CSimPacket> RunUntilState(int state, int maxMs);

    int State();
    bool Command(int code);
    bool GetMenuBytes(std::uint8_t (&record)[DEVICE_MENU_SIZE]);
    bool SetMenuBytes(const std::uint8_t (&record)[DEVICE_MENU_SIZE]);
    DeviceStatus Status();

    CVirtualSimClock m_clock;
    CSimBackend m_backend{m_clock};
    CSimMonitor* m_monitor = nullptr;
    std::unique_ptr<IUsbHandle> m_handle;
};

std::vector<LivePacket> LiveOnly(const std::vector<CSimPacket>& packets);

// Polls condition in real time until it holds (true) or ms pass (false).
bool WaitFor(const std::function<bool()>& condition, int ms = 5000);
