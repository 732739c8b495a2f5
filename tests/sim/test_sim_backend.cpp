// The backend as the device link sees it: enumeration, paths, open, descriptor, hot-plug,
// and reads that honour their bounded wait and CancelRead.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "sim_fixture.h"

// Plays the part of a device link against the simulated bus and checks what each call gives back.
// Some tests build their own backend on a virtual clock and look at listing, opening, bus failures
// and plug events, whose callbacks arrive on another thread. Those on the SimRead fixture use one
// open handle: packets become due only as m_clock advances, so a helper thread blocks in
// ReadPacket while the test thread moves time or cancels. The last test takes a sped-up real clock
// instead and only polls.
TEST(SimBackend, ListsEveryMonitorWithItsProductIdAndAPathOfTheUsualShape) {
    CVirtualSimClock clock;
    CSimBackend backend(clock);
    backend.AddMonitor(3);
    backend.AddMonitor(5);
    backend.AddMonitor(3); // the same number twice
    auto list = backend.Enumerate();
    ASSERT_EQ(list.size(), 3u);
    // The product id is 0x100 plus the number given to AddMonitor, and the suffix counts monitors
    // in the order added. So the two monitors numbered 3 share pid_0103 but stay distinct as sim-1
    // and sim-3.
    EXPECT_EQ(list[0].path, "usb#vid_0000&pid_0103#sim-1");
    EXPECT_EQ(list[1].path, "usb#vid_0000&pid_0105#sim-2");
    EXPECT_EQ(list[2].path, "usb#vid_0000&pid_0103#sim-3");
    EXPECT_EQ(list[0].productId, 0x103);
    EXPECT_EQ(list[1].productId, 0x105);
    EXPECT_EQ(list[2].productId, 0x103);

    // Each path opens its own monitor: the descriptor says which.
    auto handle = backend.Open(list[1].path);
    ASSERT_TRUE(handle);
    std::uint8_t d[USB_DEVICE_DESCRIPTOR_SIZE] = {};
    ASSERT_TRUE(handle->GetDeviceDescriptor(d));
    EXPECT_EQ(d[0], 18);
    EXPECT_EQ(d[1], 1);
    // Two-byte fields come low byte first: 0x05 in d[10] and 0x01 in d[11] give 0x105.
    EXPECT_EQ(d[8] | d[9] << 8, SIM_VENDOR_ID);
    EXPECT_EQ(d[10] | d[11] << 8, 0x105);
    EXPECT_TRUE(handle->IsReady());
    EXPECT_TRUE(handle->OpenPipes());

    EUsbOpenError error = EUsbOpenError::None;
    EXPECT_FALSE(backend.Open("usb#vid_0000&pid_0107#sim-9", &error));
    EXPECT_EQ(error, EUsbOpenError::NotFound);
}

TEST(SimBackend, OpenFailuresOfTheBusAreVisible) {
    CVirtualSimClock clock;
    CSimBackend backend(clock);
    backend.AddMonitor(0);
    EUsbOpenError error = EUsbOpenError::None;
    backend.SetAccessDenied(0, true);
    EXPECT_FALSE(backend.Open(backend.PathOf(0), &error));
    EXPECT_EQ(error, EUsbOpenError::AccessDenied);
    backend.SetAccessDenied(0, false);

    // One handle is kept while the flags change, which shows that IsReady and OpenPipes follow the
    // bus at the time of the call, not as it was at Open.
    auto handle = backend.Open(backend.PathOf(0), &error);
    ASSERT_TRUE(handle);
    backend.SetNotReady(0, true);
    EXPECT_FALSE(handle->IsReady());
    backend.SetNotReady(0, false);
    EXPECT_TRUE(handle->IsReady());
    backend.SetPipesFail(0, true);
    EXPECT_FALSE(handle->OpenPipes());
    backend.SetPipesFail(0, false);
    EXPECT_TRUE(handle->OpenPipes());
}

TEST(SimBackend, HotplugReportsUnplugAndReplugOnItsOwnThreadUntilTheCallbackIsCleared) {
    CVirtualSimClock clock;
    CSimBackend backend(clock);
    backend.AddMonitor(1);
    // Guards events and callerThread, which the callback writes on the backend's thread.
    std::mutex mutex;
    std::vector<std::pair<bool, std::string>> events;
    std::thread::id callerThread;
    ASSERT_TRUE(backend.SetHotplugCallback([&](bool arrived, const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        events.emplace_back(arrived, path);
        callerThread = std::this_thread::get_id();
    }));
    // Takes the mutex itself, so it must not be called inside the locked blocks below.
    auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    };

    auto handle = backend.Open(backend.PathOf(0));
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->OpenPipes());
    backend.Unplug(0);
    ASSERT_TRUE(WaitFor([&] { return count() == 1; }));
    EXPECT_TRUE(backend.Enumerate().empty());
    EXPECT_FALSE(handle->IsReady());
    std::uint8_t b[64];
    EXPECT_EQ(handle->ReadPacket(b, 64, 0).outcome, EUsbRead::DeviceError);
    EXPECT_FALSE(handle->ResetDevice());
    EXPECT_FALSE(backend.Open(backend.PathOf(0)));

    backend.Replug(0);
    ASSERT_TRUE(WaitFor([&] { return count() == 2; }));
    EXPECT_FALSE(handle->IsReady()); // a handle of the old plug stays dead
    auto fresh = backend.Open(backend.PathOf(0));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->IsReady());
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_FALSE(events[0].first);
        EXPECT_TRUE(events[1].first);
        EXPECT_EQ(events[0].second, backend.PathOf(0));
        EXPECT_NE(callerThread, std::this_thread::get_id());
    }

    // These four calls add four events to the two already seen: a removal, nothing, an arrival,
    // then a removal and an arrival. That makes six.
    backend.Unplug(0);
    backend.Unplug(0); // already gone: no second removal
    backend.Replug(0);
    backend.Replug(0); // pulled and plugged while present: a removal, then an arrival
    ASSERT_TRUE(WaitFor([&] { return count() == 6; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        const bool arrivals[] = {false, true, false, true, false, true};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(events[i].first, arrivals[i]) << i;
        }
    }
    EXPECT_FALSE(fresh->IsReady());

    ASSERT_TRUE(backend.SetHotplugCallback(nullptr));
    backend.AddMonitor(2);
    backend.Unplug(0);
    // A callback that must not come cannot be waited for, so a short pause gives a stray one time
    // to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count(), 6u);
}

TEST(SimBackend, ClearingTheCallbackWaitsForARunningOne) {
    CVirtualSimClock clock;
    CSimBackend backend(clock);
    backend.AddMonitor(1);
    std::atomic<bool> inside{false}, finished{false};
    // The flag inside is set on entry and finished only 50 ms later, so a clear made in between
    // has to block for finished to be true afterwards.
    backend.SetHotplugCallback([&](bool, const std::string&) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    backend.Unplug(0);
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    // The callback refers to locals of this test. Were this call to return early, the callback
    // could still write to them after they are gone.
    backend.SetHotplugCallback(nullptr);
    EXPECT_TRUE(finished.load());
}

class SimRead : public SimFixture {};

TEST_F(SimRead, ABlockedReadWakesWhenVirtualTimeMakesAPacketDue) {
    // Whatever is already due must go first, or the read below would return at once instead of
    // blocking.
    Drain();
    std::atomic<int> outcome{-1};
    std::thread reader([&] {
        std::uint8_t b[64];
        // The limit of 20 s is longer than WaitFor's default 5 s, so an outcome seen in time comes
        // from the packet and not from the read timing out.
        outcome = static_cast<int>(m_handle->ReadPacket(b, 64, 20000).outcome);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(outcome.load(), -1); // nothing is due while time stands still
    m_clock.AdvanceMs(40);
    ASSERT_TRUE(WaitFor([&] { return outcome.load() != -1; }));
    reader.join();
    EXPECT_EQ(outcome.load(), static_cast<int>(EUsbRead::Data));
}

TEST_F(SimRead, CancelReadEndsAPendingReadWithNothing) {
    Drain();
    std::atomic<int> outcome{-1};
    std::thread reader([&] {
        std::uint8_t b[64];
        outcome = static_cast<int>(m_handle->ReadPacket(b, 64, 60000).outcome);
    });
    // Gives the reader time to enter ReadPacket, so that the cancel meets a pending read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_handle->CancelRead();
    ASSERT_TRUE(WaitFor([&] { return outcome.load() != -1; }));
    reader.join();
    EXPECT_EQ(outcome.load(), static_cast<int>(EUsbRead::Nothing));
}

TEST_F(SimRead, AReadWithNothingDueReturnsNothingAfterItsWait) {
    Drain();
    std::uint8_t b[64];
    // The wait is measured in real time: the virtual clock stands still here, yet the read has to
    // end.
    auto start = std::chrono::steady_clock::now();
    CUsbReadResult r = m_handle->ReadPacket(b, 64, 30);
    EXPECT_EQ(r.outcome, EUsbRead::Nothing);
    EXPECT_EQ(r.length, 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(SimRealTime, ASpedUpClockStreamsWithoutAnyoneAdvancingIt) {
    CSimBackend backend(50.0); // fifty times real time
    backend.AddMonitor(0);
    auto handle = backend.Open(backend.PathOf(0));
    ASSERT_TRUE(handle && handle->OpenPipes());
    int live = 0;
    // A real deadline, so that a stream that stalls fails the final count instead of looping
    // forever.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (live < 50 && std::chrono::steady_clock::now() < until) {
        std::uint8_t b[64];
        CUsbReadResult r = handle->ReadPacket(b, 64, 100);
        // Reads that time out and packets of other types are passed over. The loop stops at
        // exactly 50 live packets, so a lower count means the deadline was reached.
        if (r.outcome == EUsbRead::Data && PacketType(b, r.length) == PKT_LIVE) {
            ++live;
        }
    }
    EXPECT_EQ(live, 50);
}
