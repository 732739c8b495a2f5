// A whole measurement through the link: the simulated monitor runs in real time sped up,
// the threads carry its packets to a frame that acknowledges them, and the user-interface
// side follows the state as the state poll does.
#include <chrono>
#include <gtest/gtest.h>
#include <set>

#include "link_frame.h"
#include "log_probe.h"
#include "sim/sim_backend.h"

namespace {

TEST(LinkMeasure, AMeasurementFromStartToTheResult) {
    CLogProbe log;
    CSimBackend backend(10.0);
    CSimMonitorConfig config;
    config.deviceNumber = 3;
    config.seed = 11;
    CSimMonitor& monitor = backend.AddMonitor(config);
    CUsbDevice device(backend);
    ASSERT_TRUE(device.openDevice(0x103));
    ASSERT_TRUE(device.sendLink());
    CTestFrame frame;
    ASSERT_TRUE(frame.Start(device));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    auto pumpUntil = [&](const std::function<bool()>& done) {
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            frame.Pump(20);
        }
        return done();
    };

    device.getDeviceVer();
    ASSERT_TRUE(pumpUntil([&] { return !frame.version.empty(); }));
    EXPECT_EQ(frame.version, monitor.Version());
    ASSERT_TRUE(pumpUntil([&] { return frame.livePackets > 5 && frame.statuses > 0; }));
    EXPECT_EQ(frame.status[3], 1); // heater present

    ASSERT_TRUE(device.keyStart());
    std::set<int> states;
    auto nextPoll = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] {
        // The state poll runs beside the status thread's polls, under the command lock.
        if (std::chrono::steady_clock::now() >= nextPoll) {
            states.insert(device.getState());
            nextPoll += std::chrono::milliseconds(50);
        }
        return frame.results > 0;
    }));
    EXPECT_EQ(frame.recordings, 1);
    EXPECT_TRUE(states.count(DEV_STATE_PRESS) || states.count(DEV_STATE_RECORD));

    CSimRecording rec;
    ASSERT_TRUE(monitor.LastRecording(rec));
    EXPECT_EQ(frame.lastResult.sbp, rec.result.sbp);
    EXPECT_EQ(frame.lastResult.mbp, rec.result.mbp);
    EXPECT_EQ(frame.lastResult.dbp, rec.result.dbp);
    EXPECT_EQ(frame.lastResult.rate, rec.result.rate);
    EXPECT_EQ(frame.lastResult.number, rec.result.number);
    EXPECT_EQ(frame.lastResult.stamp, rec.result.stamp);
    EXPECT_EQ(frame.lastResult.error, 0);
    EXPECT_EQ(device.getState(), DEV_STATE_RESULT);
    EXPECT_EQ(frame.readErrors, 0);

    frame.threads.Stop();
    EXPECT_EQ(log.LastText(), "stop thread! ");
    device.closeDevice();
}

} // namespace
