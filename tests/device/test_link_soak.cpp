// 1,000 connections to the simulated monitor, each opened, streamed, given a fault and
// stopped: nothing crashes or leaks (the address sanitizer watches), every stop ends both
// threads within a second, and the monitor is free for the next connection.
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

#include "link_frame.h"
#include "log_probe.h"
#include "sim/sim_backend.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The cycle number modulo the seven fault kinds picks the fault, so 1000 cycles give the first six
// kinds 143 turns and FAULT_HANG 142.
constexpr int SOAK_CYCLES = 1000;
constexpr auto SOAK_WAIT = std::chrono::seconds(20); // per step; only a broken link waits
constexpr auto STOP_LIMIT = milliseconds(1000);

// FAULT_KINDS is the divisor for that choice, so it must stay last and the values must run on from
// 0 without gaps.
enum EFault {
    FAULT_NONE, // stopped while the reader waits for an acknowledgement
    FAULT_STALL,
    FAULT_RESET_OK,
    FAULT_RESET_FAILS,
    FAULT_UNPLUG,
    FAULT_BAD_PACKET,
    FAULT_HANG,
    FAULT_KINDS
};

const ESimBadPacket kBadPackets[] = {
    ESimBadPacket::Empty,     ESimBadPacket::ShortLive,   ESimBadPacket::OversizedCount,
    ESimBadPacket::OutOfRing, ESimBadPacket::UnknownType, ESimBadPacket::Type1,
    ESimBadPacket::Type15,    ESimBadPacket::LoneResultC, ESimBadPacket::ShortVersion,
};

TEST(LinkSoak, OpenStreamFaultStopThousandTimes) {
    CLogProbe log;
    CSimBackend backend(10.0);
    CSimMonitorConfig config;
    config.deviceNumber = 9;
    backend.AddMonitor(config);
    CSimMonitor& monitor = backend.Monitor(0);

    int slowStops = 0, readErrors = 0;
    auto longest = milliseconds(0);
    for (int cycle = 0; cycle < SOAK_CYCLES; ++cycle) {
        SCOPED_TRACE(cycle);
        const EFault fault = static_cast<EFault>(cycle % FAULT_KINDS);
        auto device = std::make_unique<CUsbDevice>(backend);
        ASSERT_TRUE(device->openDevice(0x109));
        ASSERT_TRUE(device->sendLink());
        CTestFrame frame;
        ASSERT_TRUE(frame.Start(*device));

        // The deadline is taken anew for each call, so a slow step does not eat into the next
        // one's time. The last call of done() counts a condition that the final Pump fulfilled.
        auto pumpUntil = [&](const std::function<bool()>& done) {
            const auto deadline = steady_clock::now() + SOAK_WAIT;
            while (!done() && steady_clock::now() < deadline) {
                frame.Pump(10);
            }
            return done();
        };
        ASSERT_TRUE(pumpUntil([&] { return frame.livePackets >= 2; }));

        // Taken before the fault, so that the check further down counts only packets that came
        // later.
        const int before = frame.livePackets;
        switch (fault) {
        case FAULT_NONE:
            break;
        case FAULT_STALL:
            monitor.StallInPipe();
            break;
        case FAULT_RESET_OK:
            monitor.InjectDeviceError(true);
            break;
        case FAULT_RESET_FAILS:
            monitor.InjectDeviceError(false);
            break;
        case FAULT_UNPLUG:
            backend.Unplug(0);
            break;
        case FAULT_BAD_PACKET:
            // This kind comes at cycles 5, 12, 19 and so on, where cycle / 7 is 0, 1, 2. Every bad
            // packet thus gets its turn, and cycle 68 (68 / 7 = 9, 9 % 9 = 0) starts the list
            // again.
            monitor.InjectBadPacket(kBadPackets[(cycle / FAULT_KINDS) % std::size(kBadPackets)]);
            break;
        case FAULT_HANG:
            monitor.HangControl(50, 1);
            // The answer is ignored; what counts is that live packets still arrive after this
            // request.
            device->getState();
            break;
        default:
            break;
        }
        if (fault == FAULT_RESET_FAILS || fault == FAULT_UNPLUG) {
            ASSERT_TRUE(pumpUntil([&] { return frame.readErrors > 0; }));
            ++readErrors;
        } else if (fault == FAULT_NONE) {
            // Leave the next packet unacknowledged: the reader is held when the stop comes.
            std::optional<CPostedMsg> m;
            const auto deadline = steady_clock::now() + SOAK_WAIT;
            // With false, Pump hands back the message without acknowledging it. A status message
            // on the way therefore has its next poll requested by hand below.
            while (steady_clock::now() < deadline &&
                   !((m = frame.Pump(10, false)) && m->msg == WM_DEV_WAVEPACKET)) {
                if (m && m->msg == WM_DEV_STATUS) {
                    frame.poll.Set();
                }
            }
            ASSERT_TRUE(m && m->msg == WM_DEV_WAVEPACKET);
        } else {
            // The stream goes on after the fault.
            ASSERT_TRUE(pumpUntil([&] { return frame.livePackets >= before + 2; }));
            EXPECT_EQ(frame.readErrors, 0);
        }

        const auto t0 = steady_clock::now();
        frame.threads.Stop();
        const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - t0);
        EXPECT_FALSE(frame.threads.IsRunning());
        longest = std::max(longest, took);
        if (took > STOP_LIMIT) {
            ++slowStops;
        }
        // The threads use this device, so it is closed and destroyed only after they have stopped.
        // The frame lives on to the end of the cycle.
        device->closeDevice();
        device.reset();
        if (fault == FAULT_RESET_FAILS || fault == FAULT_UNPLUG) {
            // Monitor 0 serves all cycles, so a lost one must be back before the next openDevice.
            backend.Replug(0);
        }
    }
    EXPECT_EQ(slowStops, 0) << "longest stop " << longest.count() << " ms";
    // Guards against a run in which no link was lost; a full run counts 2 * 143 = 286.
    EXPECT_GT(readErrors, 0);
    std::printf("longest stop: %lld ms, links lost and found again: %d\n",
                static_cast<long long>(longest.count()), readErrors);
}

} // namespace
