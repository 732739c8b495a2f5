#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "device/usb_device.h"
#include "fake_usb.h"
#include "log_probe.h"

namespace {

std::string PathOf(int number, const std::string& where) {
    return MakeUsbDevicePath(0x1234, static_cast<std::uint16_t>(USB_PRODUCT_BASE + number), where);
}

class UsbTransport : public ::testing::Test {
protected:
    CLogProbe m_log;
    CFakeBackend m_backend;
};

TEST_F(UsbTransport, OpensTheMonitorWithTheWantedNumberAndLeavesTheOtherAlone) {
    // Number 5 comes first in interface order, 3 second: the descriptor decides.
    int five = m_backend.AddMonitor(PathOf(5, "1-1"), 0x105);
    int three = m_backend.AddMonitor(PathOf(3, "1-2"), 0x103);
    CUsbDevice dev(m_backend);
    ASSERT_TRUE(dev.openDevice(0x103));
    EXPECT_EQ(dev.openStatus(), USB_OPEN_OK);
    EXPECT_EQ(dev.usedSlots(), 1);
    EXPECT_EQ(m_log.LastText(), "ResetPipe: initialize m_hInPip:0x100d");
    EXPECT_EQ(m_backend.Get<int>(three, [](auto& m) { return m.handlesAlive; }), 1);
    EXPECT_EQ(m_backend.Get<int>(three, [](auto& m) { return m.pipeResets; }), 2);
    // The other one was looked at (its descriptor) and closed again, nothing else.
    EXPECT_EQ(m_backend.Get<int>(five, [](auto& m) { return m.handlesAlive; }), 0);
    EXPECT_EQ(m_backend.Get<int>(five, [](auto& m) { return m.pipeResets; }), 0);
    EXPECT_TRUE(m_backend.Get<bool>(five, [](auto& m) { return m.controls.empty(); }));

    std::uint8_t data[1] = {};
    EXPECT_TRUE(dev.controlTransfer(EUsbDirection::In, 5, 0, 0, data, 1));
    EXPECT_EQ(m_backend.Get<std::size_t>(three, [](auto& m) { return m.controls.size(); }), 1u);
    EXPECT_TRUE(m_backend.Get<bool>(five, [](auto& m) { return m.controls.empty(); }));
}

TEST_F(UsbTransport, OpenFailuresGiveTheirStatus) {
    struct Case {
        const char* what;
        std::uint16_t wanted;
        bool ready, pipes, descriptor;
        int status;
    } cases[] = {
        {"no monitor with that number", 0x107, true, true, true, USB_OPEN_NOT_FOUND},
        {"descriptor unreadable", 0x104, true, true, false, USB_OPEN_NOT_FOUND},
        {"not ready", 0x104, false, true, true, USB_OPEN_NOT_READY},
        {"pipes do not open", 0x104, true, false, true, USB_OPEN_NO_PIPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeBackend backend;
        int m = backend.AddMonitor(PathOf(4, "2-1"), 0x104);
        backend.With(m, [&](CFakeMonitor& x) {
            x.ready = c.ready;
            x.pipesOk = c.pipes;
            x.descriptorOk = c.descriptor;
        });
        {
            CUsbDevice dev(backend);
            EXPECT_FALSE(dev.openDevice(c.wanted));
            EXPECT_EQ(dev.openStatus(), c.status);
            if (c.status == USB_OPEN_NOT_FOUND) {
                EXPECT_EQ(dev.usedSlots(), 0);
                EXPECT_EQ(dev.deviceSlot(), -1);
            }
        }
        // Destroying the object lets every handle go.
        EXPECT_EQ(backend.Get<int>(m, [](auto& x) { return x.handlesAlive; }), 0);
    }
}

TEST_F(UsbTransport, NoPermissionIsReportedWithNotFound) {
    int m = m_backend.AddMonitor(PathOf(4, "2-1"), 0x104);
    m_backend.With(m, [](CFakeMonitor& x) { x.openable = false; });
    CUsbDevice dev(m_backend);
    EXPECT_FALSE(dev.openDevice(0x104));
    EXPECT_EQ(dev.openStatus(), USB_OPEN_NOT_FOUND);
    EXPECT_EQ(dev.lastOpenError(), EUsbOpenError::AccessDenied);
}

class UsbRead : public UsbTransport {
protected:
    void SetUp() override {
        m_mon = m_backend.AddMonitor(PathOf(1, "3-1"), 0x101);
        ASSERT_TRUE(m_dev.openDevice(0x101));
    }
    int Read(std::size_t* n) { return m_dev.readPacket(m_buf, sizeof m_buf, n); }

    int m_mon = -1;
    CUsbDevice m_dev{m_backend};
    std::uint8_t m_buf[USB_PACKET_SIZE] = {};
};

TEST_F(UsbRead, OutcomesAndTheirLogLines) {
    struct Case {
        const char* what;
        EUsbRead outcome;
        bool resetOk;
        int result;
        const char* log; // nullptr: no line
        int pipeResets, deviceResets;
    } cases[] = {
        {"data", EUsbRead::Data, true, USB_READ_DATA, nullptr, 0, 0},
        {"nothing", EUsbRead::Nothing, true, USB_READ_NOTHING, nullptr, 0, 0},
        {"broken pipe", EUsbRead::BrokenPipe, true, USB_READ_NOTHING,
         "ResetInPipe: ERROR_BROKEN_PIPE m_hInPip:0x100d", 1, 0},
        {"device error, reset works", EUsbRead::DeviceError, true, USB_READ_NOTHING,
         "ResetDevice: ERROR_IO_DEVICE m_hInPip:0x100d", 0, 1},
        {"device error, reset fails", EUsbRead::DeviceError, false, USB_READ_LOST,
         "ResetDevice: ERROR_IO_DEVICE m_hInPip:0x100d", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int pipes0 = m_backend.Get<int>(m_mon, [](auto& m) { return m.pipeResets; });
        int devs0 = m_backend.Get<int>(m_mon, [](auto& m) { return m.deviceResets; });
        m_backend.With(m_mon, [&](CFakeMonitor& m) { m.resetDeviceOk = c.resetOk; });
        m_backend.PushRead(m_mon, c.outcome, FakePacket(4, 20));
        m_log.Mark();
        std::size_t n = 99;
        EXPECT_EQ(Read(&n), c.result);
        EXPECT_EQ(n, c.outcome == EUsbRead::Data ? 20u : 0u);
        if (c.log == nullptr) {
            EXPECT_TRUE(m_log.Unchanged());
        } else {
            EXPECT_EQ(m_log.LastText(), c.log);
        }
        EXPECT_EQ(m_backend.Get<int>(m_mon, [](auto& m) { return m.pipeResets; }) - pipes0,
                  c.pipeResets);
        EXPECT_EQ(m_backend.Get<int>(m_mon, [](auto& m) { return m.deviceResets; }) - devs0,
                  c.deviceResets);
    }
}

TEST_F(UsbRead, ReadThatCompletesDuringTheWaitAndTheReadAfterADeviceReset) {
    m_backend.PushRead(m_mon, EUsbRead::DeviceError);
    std::size_t n = 0;
    EXPECT_EQ(Read(&n), USB_READ_NOTHING);

    // The next read waits; the packet arrives while it does.
    std::atomic<int> result{-2};
    std::size_t got = 0;
    std::thread reader([&] { result = Read(&got); });
    // The fake's read waits 100 ms; the packet may also land on a second read if the first
    // one timed out first, which is what the reader's loop would do.
    ASSERT_TRUE(m_backend.WaitReaderIdle(m_mon, 5000));
    m_backend.PushPacket(m_mon, FakePacket(4));
    reader.join();
    if (result == USB_READ_NOTHING) {
        result = Read(&got);
    }
    EXPECT_EQ(result.load(), USB_READ_DATA);
    EXPECT_EQ(got, USB_PACKET_SIZE);
    EXPECT_EQ(m_buf[0], 4);
    EXPECT_EQ(m_buf[63], 63);
}

TEST_F(UsbRead, CloseTwiceOnlyLogsAgainAndEndsReading) {
    m_dev.closeDevice();
    EXPECT_EQ(m_log.LastText(), "Usb->close!");
    EXPECT_EQ(m_dev.deviceSlot(), -1);
    EXPECT_EQ(m_backend.Get<int>(m_mon, [](auto& m) { return m.handlesAlive; }), 0);
    m_log.Mark();
    m_dev.closeDevice();
    EXPECT_EQ(m_log.LastText(), "Usb->close!");
    EXPECT_EQ(m_dev.usedSlots(), 0);

    m_backend.PushPacket(m_mon, FakePacket(4));
    std::size_t n = 5;
    EXPECT_EQ(Read(&n), USB_READ_NOTHING);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(m_dev.checkReady(), USB_NO_SLOT);
    const std::uint8_t packet[USB_PACKET_SIZE] = {};
    EXPECT_FALSE(m_dev.writePipe(packet, sizeof packet));
}

TEST_F(UsbRead, CloseWhileAReadWaitsEndsTheRead) {
    std::atomic<int> result{-2};
    std::thread reader([&] {
        std::size_t n = 0;
        // Keep reading as the reader thread does, until the link is closed under it.
        while (m_dev.deviceSlot() >= 0) {
            result = Read(&n);
        }
    });
    ASSERT_TRUE(m_backend.WaitReaderIdle(m_mon, 5000));
    m_dev.closeDevice();
    reader.join();
    EXPECT_EQ(result.load(), USB_READ_NOTHING);
    EXPECT_EQ(m_backend.Get<int>(m_mon, [](auto& m) { return m.handlesAlive; }), 0);
}

} // namespace
