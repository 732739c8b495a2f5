/*
 * Gives tests a simulated monitor on a hand-driven clock, with helpers for the requests a host
 * sends over USB. Time passes only when a test advances the clock, and each advance is followed by
 * emptying the packet queue, so packets come back in the order they were read. WaitFor() is the
 * exception: it watches real time.
 */
#include "sim_fixture.h"

#include <chrono>
#include <thread>

SimFixture::SimFixture() {
    CSimMonitorConfig config;
    config.deviceNumber = 2;
    config.seed = 7;
    config.clockStart = 0;
    // The monitor has to be added before it can be opened by index. The fixed seed and clock start
    // make runs repeatable.
    m_monitor = &m_backend.AddMonitor(config);
    m_handle = OpenMonitor(0);
}

SimFixture::~SimFixture() {
    // The handle came from m_backend, so it is released here, before any member is destroyed,
    // whatever their order of declaration.
    m_handle.reset();
}

std::unique_ptr<IUsbHandle> SimFixture::OpenMonitor(std::size_t index) {
    // Starting from Other means the check below passes only if Open() really reports None.
    EUsbOpenError error = EUsbOpenError::Other;
    auto handle = m_backend.Open(m_backend.PathOf(index), &error);
    EXPECT_TRUE(handle);
    EXPECT_EQ(error, EUsbOpenError::None);
    if (handle) {
        EXPECT_TRUE(handle->OpenPipes());
    }
    return handle;
}

std::vector<CSimPacket> SimFixture::Drain() {
    std::vector<CSimPacket> out;
    for (;;) {
        std::uint8_t buffer[64] = {};
        // The timeout of 0 means no waiting. Anything but data ends the loop, so an error looks
        // the same as an empty queue to the caller.
        CUsbReadResult r = m_handle->ReadPacket(buffer, sizeof buffer, 0);
        if (r.outcome != EUsbRead::Data) {
            return out;
        }
        out.push_back({std::vector<std::uint8_t>(buffer, buffer + r.length)});
    }
}

std::vector<CSimPacket> SimFixture::Run(int totalMs, int stepMs) {
    std::vector<CSimPacket> out;
    for (int t = 0; t < totalMs; t += stepMs) {
        // The last step is shortened to hit the total exactly: 50 ms in steps of 20 advances 20,
        // 20 and 10. stepMs must be positive, or the loop does not end.
        m_clock.AdvanceMs(std::min(stepMs, totalMs - t));
        auto more = Drain();
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

std::vector<CSimPacket> SimFixture::RunUntilState(int state, int maxMs) {
    std::vector<CSimPacket> out;
    // The state is asked before each step, so no time passes if it is already reached. Steps are
    // whole, so a limit of 50 runs up to 60 ms. Running out of time is not reported; callers have
    // to check State() themselves.
    for (int t = 0; t < maxMs && State() != state; t += 20) {
        m_clock.AdvanceMs(20);
        auto more = Drain();
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

int SimFixture::State() {
    std::uint8_t b = 0;
    std::size_t actual = 0;
    EXPECT_TRUE(m_handle->ControlIn(REQ_GET_STATE, 0, 0, &b, 1, &actual));
    EXPECT_EQ(actual, 1u);
    return DecodeDeviceState(b);
}

bool SimFixture::Command(int code) {
    return m_handle->ControlOut(REQ_SEND_CMD, static_cast<std::uint16_t>(code), 0, nullptr, 0);
}

// Taking the array by reference keeps its size, so sizeof gives the whole record and not a
// pointer. A short transfer counts as failure.
bool SimFixture::GetMenuBytes(std::uint8_t (&record)[DEVICE_MENU_SIZE]) {
    std::size_t actual = 0;
    bool ok = m_handle->ControlIn(REQ_GET_MENU, 0, 0, record, sizeof record, &actual);
    return ok && actual == sizeof record;
}

bool SimFixture::SetMenuBytes(const std::uint8_t (&record)[DEVICE_MENU_SIZE]) {
    return m_handle->ControlOut(REQ_SET_MENU, 0, 0, record, sizeof record);
}

DeviceStatus SimFixture::Status() {
    std::uint8_t wire[DEVICE_STATUS_SIZE] = {};
    std::size_t actual = 0;
    EXPECT_TRUE(m_handle->ControlIn(REQ_GET_STATUS, 0, 0, wire, sizeof wire, &actual));
    EXPECT_EQ(actual, sizeof wire);
    return DecodeDeviceStatus(wire);
}

std::vector<LivePacket> LiveOnly(const std::vector<CSimPacket>& packets) {
    std::vector<LivePacket> live;
    for (const auto& p : packets) {
        if (p.Type() == PKT_LIVE) {
            LivePacket lp;
            EXPECT_TRUE(DecodeLivePacket(p.bytes.data(), p.bytes.size(), lp));
            live.push_back(lp);
        }
    }
    return live;
}

// The condition is tested before the deadline, so it runs at least once even with 0 ms. The steady
// clock is immune to changes of the system time.
bool WaitFor(const std::function<bool()>& condition, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
