#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "device/usb_device.h"
#include "link_sim.h"
#include "platform/events.h"

namespace {

class UsbTransport : public SimLink {};

TEST_F(UsbTransport, OpensTheMonitorWithTheWantedNumberAndLeavesTheOtherAlone) {
    // Number 5 comes first on the bus, 3 second: the descriptor decides.
    CSimMonitor& five = Add(5);
    CSimMonitor& three = Add(3);
    CUsbDevice dev(m_backend);
    ASSERT_TRUE(dev.openDevice(0x103));
    EXPECT_EQ(dev.openStatus(), USB_OPEN_OK);
    EXPECT_EQ(dev.usedSlots(), 1);
    EXPECT_EQ(m_log.LastText(), "ResetPipe: initialize m_hInPip:0x100d");
    EXPECT_TRUE(dev.sendLink());
    EXPECT_EQ(three.LinkCommands(), 1);
    EXPECT_TRUE(five.Commands().empty());
    // The other one can still be opened by a second link, as if it had never been looked at.
    CUsbDevice other(m_backend);
    EXPECT_TRUE(other.openDevice(0x105));
}

TEST_F(UsbTransport, OpenFailuresGiveTheirStatus) {
    struct Case {
        const char* what;
        std::uint16_t wanted;
        bool notReady, pipesFail, denied, noDescriptor;
        int status;
        EUsbOpenError error;
    } cases[] = {
        {"no monitor with that number", 0x107, false, false, false, false, USB_OPEN_NOT_FOUND,
         EUsbOpenError::None},
        {"descriptor unreadable", 0x104, false, false, false, true, USB_OPEN_NOT_FOUND,
         EUsbOpenError::None},
        {"not ready", 0x104, true, false, false, false, USB_OPEN_NOT_READY, EUsbOpenError::None},
        {"pipes do not open", 0x104, false, true, false, false, USB_OPEN_NO_PIPE,
         EUsbOpenError::None},
        {"no permission", 0x104, false, false, true, false, USB_OPEN_NOT_FOUND,
         EUsbOpenError::AccessDenied},
    };
    Add(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_backend.SetNotReady(0, c.notReady);
        m_backend.SetPipesFail(0, c.pipesFail);
        m_backend.SetAccessDenied(0, c.denied);
        m_backend.SetDescriptorFails(0, c.noDescriptor);
        CUsbDevice dev(m_backend);
        EXPECT_FALSE(dev.openDevice(c.wanted));
        EXPECT_EQ(dev.openStatus(), c.status);
        EXPECT_EQ(dev.lastOpenError(), c.error);
        if (c.status == USB_OPEN_NOT_FOUND) {
            EXPECT_EQ(dev.usedSlots(), 0);
            EXPECT_EQ(dev.deviceSlot(), -1);
        }
    }
}

class UsbRead : public UsbTransport {
protected:
    void SetUp() override {
        m_mon = &Add(1);
        ASSERT_TRUE(m_dev.openDevice(0x101));
    }
    int Read(std::size_t* n) { return m_dev.readPacket(m_buf, sizeof m_buf, n); }

    CSimMonitor* m_mon = nullptr;
    CUsbDevice m_dev{m_backend};
    std::uint8_t m_buf[USB_PACKET_SIZE] = {};
};

TEST_F(UsbRead, PacketsAndNothing) {
    std::size_t n = 99;
    // No time has passed: nothing is due within the read's short wait.
    EXPECT_EQ(Read(&n), USB_READ_NOTHING);
    EXPECT_EQ(n, 0u);
    m_clock.AdvanceMs(100);
    EXPECT_EQ(Read(&n), USB_READ_DATA);
    EXPECT_EQ(n, USB_PACKET_SIZE);
    EXPECT_EQ(PacketType(m_buf, n), PKT_LIVE);
    m_mon->InjectBadPacket(ESimBadPacket::ShortVersion);
    while (Read(&n) == USB_READ_DATA && PacketType(m_buf, n) == PKT_LIVE) {
    }
    EXPECT_EQ(PacketType(m_buf, n), PKT_DEV_VER);
    EXPECT_EQ(n, 10u);
}

TEST_F(UsbRead, AReadThatCompletesAfterAWait) {
    // The read waits (past its limit, even) until the packet is there.
    m_mon->SetReadsIgnoreTimeout(true);
    std::atomic<int> result{-2};
    std::size_t got = 0;
    std::thread reader([&] { result = Read(&got); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_mon->InjectBadPacket(ESimBadPacket::UnknownType);
    reader.join();
    EXPECT_EQ(result.load(), USB_READ_DATA);
    EXPECT_EQ(got, USB_PACKET_SIZE);
    EXPECT_EQ(m_buf[0], 9);
}

TEST_F(UsbRead, FaultsAreRecoveredOrReportedWithTheirLogLines) {
    struct Case {
        const char* what;
        std::function<void()> inject;
        int result;
        const char* log;
        bool readsAgain;
    } cases[] = {
        {"stalled pipe", [&] { m_mon->StallInPipe(); }, USB_READ_NOTHING,
         "ResetInPipe: ERROR_BROKEN_PIPE m_hInPip:0x100d", true},
        {"device error, reset works", [&] { m_mon->InjectDeviceError(true); }, USB_READ_NOTHING,
         "ResetDevice: ERROR_IO_DEVICE m_hInPip:0x100d", true},
        {"device error, reset fails", [&] { m_mon->InjectDeviceError(false); }, USB_READ_LOST,
         "ResetDevice: ERROR_IO_DEVICE m_hInPip:0x100d", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.inject();
        std::size_t n = 99;
        EXPECT_EQ(Read(&n), c.result);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(m_log.LastText(), c.log);
        m_clock.AdvanceMs(100);
        EXPECT_EQ(Read(&n) == USB_READ_DATA, c.readsAgain);
    }
}

TEST_F(UsbRead, CloseTwiceOnlyLogsAgainAndEndsReading) {
    m_dev.closeDevice();
    EXPECT_EQ(m_log.LastText(), "Usb->close!");
    EXPECT_EQ(m_dev.deviceSlot(), -1);
    m_log.Mark();
    m_dev.closeDevice();
    EXPECT_EQ(m_log.LastText(), "Usb->close!");
    EXPECT_EQ(m_dev.usedSlots(), 0);

    m_clock.AdvanceMs(200);
    std::size_t n = 5;
    EXPECT_EQ(Read(&n), USB_READ_NOTHING);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(m_dev.checkReady(), USB_NO_SLOT);
    const std::uint8_t packet[USB_PACKET_SIZE] = {};
    EXPECT_FALSE(m_dev.writePipe(packet, sizeof packet));
}

TEST_F(UsbRead, CloseWhileReadsGoOnEndsThem) {
    std::atomic<int> result{-2};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        std::size_t n = 0;
        // Read as the reader thread does, until the link is closed under it.
        while (m_dev.deviceSlot() >= 0) {
            result = Read(&n);
            ++reads;
        }
    });
    for (int i = 0; i < 1000 && reads == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_dev.closeDevice();
    reader.join();
    EXPECT_EQ(result.load(), USB_READ_NOTHING);
    // The monitor is free for the next link.
    CUsbDevice next(m_backend);
    EXPECT_TRUE(next.openDevice(0x101));
}

TEST_F(UsbRead, CloseCancelsAControlTransferTheMonitorDoesNotAnswer) {
    // A monitor that stopped answering must not hold a close for the transfer limit: the
    // held request fails while the hold is still in place.
    for (EUsbDirection direction : {EUsbDirection::In, EUsbDirection::Out}) {
        SCOPED_TRACE(direction == EUsbDirection::In ? "in" : "out");
        ASSERT_TRUE(m_dev.openDevice(0x101));
        m_mon->HoldControl();
        std::atomic<int> result{-1};
        std::thread requester([&] {
            std::uint8_t state[1] = {};
            result = m_dev.controlTransfer(direction, REQ_GET_STATE, 0, 0, state, sizeof state);
        });
        // Generous guards only: the hold never ends by itself, so a close that waits for it
        // is let go after a long while and fails the test instead of hanging it.
        ASSERT_TRUE(m_mon->WaitHeldControls(1, 30000));
        int heldAfterClose = -1;
        EXPECT_TRUE(EndsWhileHeld(
            *m_mon, [&] { m_dev.closeDevice(); }, heldAfterClose));
        requester.join();
        EXPECT_EQ(heldAfterClose, 0);
        EXPECT_EQ(result.load(), 0);
        EXPECT_EQ(m_dev.deviceSlot(), -1);
    }
    // The monitor answers the next link as before.
    ASSERT_TRUE(m_dev.openDevice(0x101));
    std::uint8_t state[1] = {};
    EXPECT_TRUE(m_dev.controlTransfer(EUsbDirection::In, REQ_GET_STATE, 0, 0, state, sizeof state));
}

} // namespace
