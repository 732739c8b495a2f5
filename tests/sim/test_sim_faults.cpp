// Every injected fault, observed at the backend interface.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "sim_fixture.h"

// Switches faults on through the monitor or the backend, then uses the handle as a device link
// would, to see how each fault shows and what ends it. Tests first drain the queue or advance
// virtual time where the next read has to be predictable. Calls that must be caught while they
// wait run on a second thread and report through an atomic, where -1 means not yet returned. A
// replug ends the old handle, so those tests open a new one before going on.
class SimFaults : public SimFixture {};

TEST_F(SimFaults, UnansweredVersionRequestsAreAcceptedButSendNothing) {
    Drain();
    m_monitor->SetUnansweredVersionRequests(2);
    for (int i = 0; i < 2; ++i) {
        // The transfer itself succeeds; only the version packet stays away. A caller can therefore
        // not tell the fault from the return value.
        ASSERT_TRUE(m_handle->ControlOut(REQ_GET_VERSION, 0, 0, nullptr, 0));
        for (const auto& p : Drain()) {
            EXPECT_NE(p.Type(), PKT_DEV_VER);
        }
    }
    // The two silent requests have used up the fault, so the third is answered. All three are
    // counted below.
    ASSERT_TRUE(m_handle->ControlOut(REQ_GET_VERSION, 0, 0, nullptr, 0));
    auto packets = Drain();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().Type(), PKT_DEV_VER);
    EXPECT_EQ(m_monitor->VersionRequests(), 3);

    m_monitor->SetUnansweredVersionRequests(-1); // never again
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(m_handle->ControlOut(REQ_GET_VERSION, 0, 0, nullptr, 0));
    }
    for (const auto& p : Drain()) {
        EXPECT_NE(p.Type(), PKT_DEV_VER);
    }
}

TEST_F(SimFaults, AStalledInPipeBreaksReadsUntilThePipeIsReset) {
    // Makes packets due beforehand. Once the stall is cleared, a read with no wait then finds
    // Data; with an empty queue it would return Nothing.
    m_clock.AdvanceMs(200);
    m_monitor->StallInPipe();
    std::uint8_t b[64];
    EXPECT_EQ(m_handle->ReadPacket(b, 64, 0).outcome, EUsbRead::BrokenPipe);
    // Reading again shows that reporting the stall does not clear it.
    EXPECT_EQ(m_handle->ReadPacket(b, 64, 0).outcome, EUsbRead::BrokenPipe);
    EXPECT_TRUE(m_handle->ResetPipe(EUsbPipe::Out)); // the other pipe does not help
    EXPECT_EQ(m_handle->ReadPacket(b, 64, 0).outcome, EUsbRead::BrokenPipe);
    ASSERT_TRUE(m_handle->ResetPipe(EUsbPipe::In));
    EXPECT_EQ(m_handle->ReadPacket(b, 64, 0).outcome, EUsbRead::Data);
}

TEST_F(SimFaults, ADeviceErrorIsClearedByAResetThatSucceeds) {
    m_clock.AdvanceMs(200);
    // The argument decides whether a later ResetDevice succeeds; the next test passes false.
    m_monitor->InjectDeviceError(true);
    std::uint8_t b[64];
    EXPECT_EQ(m_handle->ReadPacket(b, 64, 0).outcome, EUsbRead::DeviceError);
    ASSERT_TRUE(m_handle->ResetDevice());
    EXPECT_EQ(m_handle->ReadPacket(b, 64, 0).outcome, EUsbRead::Data);
    EXPECT_TRUE(m_handle->IsReady());
}

TEST_F(SimFaults, ADeviceErrorWhoseResetFailsLeavesTheMonitorDeadUntilReplugged) {
    m_clock.AdvanceMs(200);
    m_monitor->InjectDeviceError(false);
    std::uint8_t b[64];
    EXPECT_EQ(m_handle->ReadPacket(b, 64, 0).outcome, EUsbRead::DeviceError);
    EXPECT_FALSE(m_handle->ResetDevice());
    // Asked twice, because the failure has to last and not just use up one attempt.
    EXPECT_FALSE(m_handle->ResetDevice());
    EXPECT_EQ(m_handle->ReadPacket(b, 64, 0).outcome, EUsbRead::DeviceError);
    EXPECT_FALSE(m_handle->IsReady());
    EXPECT_FALSE(Command(CMD_LINK));
    // Still on the bus: listed and openable, but not ready.
    EXPECT_EQ(m_backend.Enumerate().size(), 1u);
    // Open needs only a monitor on the bus, so a caller has to ask IsReady as well.
    auto again = m_backend.Open(m_backend.PathOf(0));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->IsReady());
    again.reset();

    m_backend.Replug(0);
    m_handle = OpenMonitor(0);
    ASSERT_TRUE(m_handle);
    m_clock.AdvanceMs(200);
    EXPECT_EQ(m_handle->ReadPacket(b, 64, 0).outcome, EUsbRead::Data);
}

TEST_F(SimFaults, AHangingControlTransferAnswersOnlyAfterItsDelay) {
    // The first argument is the delay in real milliseconds, the second the number of transfers it
    // affects. State uses up that one, so the Command afterwards goes through.
    m_monitor->HangControl(150, 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(State(), DEV_STATE_VIEW);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // Only the one transfer hung.
    EXPECT_TRUE(Command(CMD_LINK));
}

TEST_F(SimFaults, BadPacketsArriveAsInjectedAheadOfTheStream) {
    // length is what ReadPacket must report and type what PacketType must make of those bytes. An
    // empty packet still counts as Data, with length 0 and PKT_NONE.
    struct Case {
        ESimBadPacket kind;
        std::size_t length;
        int type;
    };
    const Case cases[] = {
        {ESimBadPacket::Empty, 0, PKT_NONE},
        {ESimBadPacket::ShortLive, 20, PKT_LIVE},
        {ESimBadPacket::OversizedCount, 64, PKT_LIVE},
        {ESimBadPacket::OutOfRing, 64, PKT_LIVE},
        {ESimBadPacket::NoisyBits, 64, PKT_LIVE},
        {ESimBadPacket::UnknownType, 64, 9},
        {ESimBadPacket::Type1, 64, PKT_ID_MENU},
        {ESimBadPacket::Type15, 64, PKT_ID_MENU},
        {ESimBadPacket::LoneResultC, 64, PKT_RESULT_C},
        {ESimBadPacket::ShortVersion, 10, PKT_DEV_VER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Virtual time stands still after this, so the injected packet is the next one read.
        Drain();
        m_monitor->InjectBadPacket(c.kind);
        std::uint8_t b[64];
        CUsbReadResult r = m_handle->ReadPacket(b, 64, 0);
        ASSERT_EQ(r.outcome, EUsbRead::Data);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(PacketType(b, r.length), c.type);
        if (c.kind == ESimBadPacket::OversizedCount) {
            EXPECT_EQ(b[1] & 0x0F, 15);
        }
        if (c.kind == ESimBadPacket::ShortLive) {
            LivePacket lp;
            DecodeLivePacket(b, r.length, lp);
            // The packet announces ten pairs but its 20 bytes yield three. Code that walks the
            // samples must go by pairs, not declaredPairs.
            EXPECT_EQ(lp.declaredPairs, 10);
            EXPECT_EQ(lp.pairs, 3);
        }
        // Stray bits must not leak into the decoded values: ten pairs, sense 4, and 13 and 300 in
        // the fourth pair.
        if (c.kind == ESimBadPacket::NoisyBits) {
            LivePacket lp;
            ASSERT_TRUE(DecodeLivePacket(b, r.length, lp));
            EXPECT_EQ(lp.pairs, 10);
            EXPECT_EQ(lp.sense, 4);
            EXPECT_EQ(lp.press[3], 13); // the same samples as a clean packet
            EXPECT_EQ(lp.osc[3], 300);
        }
        // Length and type look like a normal live packet, so only the decoder's own check can
        // refuse it.
        if (c.kind == ESimBadPacket::OutOfRing) {
            LivePacket lp;
            EXPECT_FALSE(DecodeLivePacket(b, r.length, lp));
        }
    }
}

TEST_F(SimFaults, AnUnpluggedMonitorFailsEveryTransferAndAReplugStartsItInView) {
    // Puts the monitor into a measurement, so that finding View after the replug proves a fresh
    // start.
    ASSERT_TRUE(Command(CMD_KEY_START));
    m_clock.AdvanceMs(500);
    m_backend.Unplug(0);
    std::uint8_t b[64] = {};
    EXPECT_FALSE(m_handle->ControlIn(REQ_GET_STATE, 0, 0, b, 1, nullptr));
    EXPECT_FALSE(m_handle->ControlOut(REQ_SEND_CMD, CR_VIEW, 0, nullptr, 0));
    EXPECT_FALSE(m_handle->WritePacket(b, 64));
    EXPECT_FALSE(m_handle->ResetPipe(EUsbPipe::In));
    // Views the start of the 64-byte buffer as the array type the call demands.
    EXPECT_FALSE(m_handle->GetDeviceDescriptor(
        reinterpret_cast<std::uint8_t(&)[USB_DEVICE_DESCRIPTOR_SIZE]>(b)));
    m_backend.Replug(0);
    m_handle = OpenMonitor(0);
    EXPECT_EQ(State(), DEV_STATE_VIEW);
}

TEST_F(SimFaults, AHangEndsEarlyWhenTheMonitorIsUnplugged) {
    m_monitor->HangControl(60000, 1);
    // ControlIn blocks this thread, so the unplug has to come from another, 30 ms later to let the
    // hang begin.
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m_backend.Unplug(0);
    });
    std::uint8_t b = 0;
    EXPECT_FALSE(m_handle->ControlIn(REQ_GET_STATE, 0, 0, &b, 1, nullptr));
    unplug.join();
}

TEST_F(SimFaults, AHeldControlTransferWaitsUntilTheTestLetsItGo) {
    m_monitor->HoldControl(1);
    std::atomic<int> state{-1};
    std::thread poll([&] {
        std::uint8_t b = 0;
        state = m_handle->ControlIn(REQ_GET_STATE, 0, 0, &b, 1, nullptr) ? b : 0;
    });
    // The hold takes the first transfer to come. Without this wait, the Command below could be the
    // one held, and this thread would never reach ReleaseControl.
    ASSERT_TRUE(m_monitor->WaitHeldControls(1, 5000));
    EXPECT_EQ(m_monitor->HeldControls(), 1);
    EXPECT_EQ(state.load(), -1);
    EXPECT_TRUE(Command(CMD_LINK)); // other transfers are not held up behind it
    m_monitor->ReleaseControl();
    poll.join();
    EXPECT_EQ(state.load(), DEV_STATE_VIEW);
    EXPECT_EQ(m_monitor->HeldControls(), 0);
}

TEST_F(SimFaults, AHoldOfOneRequestLetsTheOthersPass) {
    m_monitor->HoldRequest(REQ_GET_STATUS);
    std::uint8_t b = 0;
    // Neither this transfer nor the Command may be caught, as nothing would release them on this
    // thread. The zero count confirms that the hold is still unused.
    EXPECT_TRUE(m_handle->ControlIn(REQ_GET_STATE, 0, 0, &b, 1, nullptr));
    EXPECT_TRUE(Command(CMD_LINK));
    EXPECT_EQ(m_monitor->HeldControls(), 0);
    std::atomic<bool> polled{false};
    std::thread poll([&] {
        std::uint8_t status[DEVICE_STATUS_SIZE] = {};
        polled = m_handle->ControlIn(REQ_GET_STATUS, 0, 0, status, sizeof status, nullptr);
    });
    ASSERT_TRUE(m_monitor->WaitHeldControls(1, 5000));
    m_monitor->ReleaseControl();
    poll.join();
    EXPECT_TRUE(polled.load());
}

TEST_F(SimFaults, TransfersWaitingThroughAReplugFailAndTouchNothingOfTheNewPlug) {
    Drain();
    m_monitor->HoldControl(1);
    std::atomic<int> sent{-1};
    std::thread press([&] { sent = Command(CMD_KEY_START) ? 1 : 0; });
    ASSERT_TRUE(m_monitor->WaitHeldControls(1, 5000));
    std::atomic<int> read{-1};
    std::thread reader([&] {
        std::uint8_t b[64];
        read = static_cast<int>(m_handle->ReadPacket(b, 64, 5000).outcome);
    });
    // Lets the reader block in ReadPacket before the plug changes under it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // There is no ReleaseControl in this test: the replug itself must end the held START, and with
    // failure.
    m_backend.Replug(0);
    m_monitor->InjectBadPacket(ESimBadPacket::UnknownType); // due on the new plug at once
    press.join();
    reader.join();
    EXPECT_EQ(sent.load(), 0);
    EXPECT_EQ(read.load(), static_cast<int>(EUsbRead::DeviceError));
    m_handle = OpenMonitor(0);
    EXPECT_EQ(State(), DEV_STATE_VIEW); // the old START did not reach the new plug
    const auto codes = m_monitor->Commands();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CMD_KEY_START), 0);
    // Virtual time has not moved, so no live packets join in. Exactly one packet means the old
    // reader did not take it.
    ASSERT_EQ(Drain().size(), 1u); // the packet is the new handle's
}

TEST_F(SimFaults, AReadThatIgnoresItsTimeLimitEndsOnlyByCancelOrData) {
    Drain();
    m_monitor->SetReadsIgnoreTimeout(true);
    std::atomic<int> outcome{-1};
    std::thread reader([&] {
        std::uint8_t b[64];
        outcome = static_cast<int>(m_handle->ReadPacket(b, 64, 10).outcome);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // ten times its limit
    EXPECT_EQ(outcome.load(), -1);
    m_handle->CancelRead();
    reader.join();
    EXPECT_EQ(outcome.load(), static_cast<int>(EUsbRead::Nothing));

    // Reads still ignore their limit, so this one outlasts its 10 ms until the packet arrives
    // after about 30. It also shows that the earlier CancelRead does not carry over to a later
    // read.
    std::thread second([&] {
        std::uint8_t b[64];
        outcome = static_cast<int>(m_handle->ReadPacket(b, 64, 10).outcome);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m_monitor->InjectBadPacket(ESimBadPacket::UnknownType);
    second.join();
    EXPECT_EQ(outcome.load(), static_cast<int>(EUsbRead::Data));
}

TEST(SimBackendFaults, DescriptorEnumerationAndHotplugRegistrationCanFail) {
    CVirtualSimClock clock;
    CSimBackend backend(clock);
    backend.AddMonitor(4);
    auto handle = backend.Open(backend.PathOf(0));
    ASSERT_TRUE(handle);
    std::uint8_t d[USB_DEVICE_DESCRIPTOR_SIZE];
    backend.SetDescriptorFails(0, true);
    EXPECT_FALSE(handle->GetDeviceDescriptor(d));
    backend.SetDescriptorFails(0, false);
    EXPECT_TRUE(handle->GetDeviceDescriptor(d));

    backend.SetEnumerationFails(true);
    // A failed enumeration looks just like an empty bus; the monitor is listed again once the flag
    // is off.
    EXPECT_TRUE(backend.Enumerate().empty());
    backend.SetEnumerationFails(false);
    EXPECT_EQ(backend.Enumerate().size(), 1u);

    std::atomic<int> reports{0};
    std::atomic<bool> lastArrived{false};
    auto callback = [&](bool arrived, const std::string& path) {
        // Stored before reports is raised, so a test that sees the count change also sees the
        // matching lastArrived.
        lastArrived = arrived;
        if (path == "usb#vid_0000&pid_0104#elsewhere") {
            ++reports;
        }
    };
    backend.SetHotplugFails(true);
    // A refused registration must leave no callback behind, so the event fired next is not
    // counted.
    EXPECT_FALSE(backend.SetHotplugCallback(callback));
    backend.FireHotplug(true, "usb#vid_0000&pid_0104#elsewhere");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reports.load(), 0);
    backend.SetHotplugFails(false);
    EXPECT_TRUE(backend.SetHotplugCallback(callback));
    backend.FireHotplug(true, "usb#vid_0000&pid_0104#elsewhere");
    WaitFor([&] { return reports.load() != 0; });
    EXPECT_EQ(reports.load(), 1);
    EXPECT_TRUE(lastArrived.load());
    // The locals used by the callback are destroyed before backend is, so it has to be cleared
    // while they still exist.
    backend.SetHotplugCallback(nullptr);
}
