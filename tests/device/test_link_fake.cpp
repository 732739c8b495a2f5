// What the simulated monitor cannot show, with the scripted backend: the exact request
// bytes on the wire, a clock record that is no date, a status poll that fails on a live
// link and then works again, and a read that missed the cancel meant to end it.
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "device/link_threads.h"
#include "device/usb_device.h"
#include "fake_usb.h"
#include "link_frame.h"
#include "log_probe.h"
#include "platform/ids.h"
#include "platform/msg_queue.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t WAIT_MS = 10000;

class FakeLink : public ::testing::Test {
protected:
    void SetUp() override {
        m_mon = m_backend.AddMonitor("usb#vid_1234&pid_0102#1-1", 0x102);
        ASSERT_TRUE(m_dev.openDevice(0x102));
    }
    std::vector<CFakeControl> Controls() {
        return m_backend.Get<std::vector<CFakeControl>>(m_mon, [](auto& m) { return m.controls; });
    }
    void Answer(std::function<bool(const CFakeControl&, std::uint8_t*)> hook) {
        m_backend.With(m_mon, [&](CFakeMonitor& m) { m.onControl = std::move(hook); });
    }

    CLogProbe m_log;
    CFakeBackend m_backend;
    int m_mon = -1;
    CUsbDevice m_dev{m_backend};
};

TEST_F(FakeLink, AClockRecordThatIsNoDateIsNotTakenForOne) {
    Answer([](const CFakeControl&, std::uint8_t* in) {
        std::memset(in, 0x09, DEVICE_CLOCK_SIZE);
        in[5] = 0x13; // month 13
        return true;
    });
    DeviceClock clock;
    clock.year = 1999;
    EXPECT_FALSE(m_dev.getTime(clock));
    EXPECT_EQ(clock.year, 1999);
}

TEST_F(FakeLink, AShortControlRecordIsAFailedReadNotZeros) {
    Answer([](const CFakeControl& c, std::uint8_t* in) {
        std::memset(in, 0x07, c.data.size()); // valid BCD, a valid state, settings of 7
        return true;
    });
    m_backend.With(m_mon, [](CFakeMonitor& m) { m.inBytes = 3; });
    MenuSettings menu;
    menu.words[MENU_PRESS] = 15;
    EXPECT_FALSE(m_dev.getMenu(menu));
    EXPECT_EQ(menu.words[MENU_PRESS], 15);

    DeviceClock clock;
    clock.year = 1999;
    EXPECT_FALSE(m_dev.getTime(clock));
    EXPECT_EQ(clock.year, 1999);
    EXPECT_EQ(m_log.LastText(), "Pc->REQ_GET_TIME: short record, 3 of 8 bytes");

    std::uint8_t status[DEVICE_STATUS_SIZE] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(m_dev.getStatus(status));
    EXPECT_EQ(status[0], 9);
    EXPECT_EQ(m_log.LastText(), "Pc->REQ_GET_STATUS: short record, 3 of 7 bytes");

    m_backend.With(m_mon, [](CFakeMonitor& m) { m.inBytes = 0; });
    EXPECT_EQ(m_dev.getState(), DEV_STATE_UNREAD);
    EXPECT_EQ(m_log.LastText(), "Pc->REQ_GET_STATE: short record, 0 of 1 bytes");

    m_backend.With(m_mon, [](CFakeMonitor& m) { m.inBytes = SIZE_MAX; });
    EXPECT_TRUE(m_dev.getMenu(menu));
    EXPECT_EQ(menu.words[MENU_PRESS], 7);
}

TEST_F(FakeLink, RequestBytesOnTheWire) {
    m_dev.setHeater(true, 355);
    m_dev.setHeater(false, HEATER_OFF);
    MenuSettings menu;
    menu.words[MENU_PRESS] = 15;
    menu.words[MENU_SENSE] = 4;
    menu.words[MENU_SOUND] = 1;
    menu.words[MENU_SPARE] = 9;
    m_dev.setMenu(menu);
    m_dev.getAnimalInfo();
    m_dev.sendCMD(CR_VIEW);
    std::vector<CFakeControl> c = Controls();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].request, REQ_SET_HEATER);
    EXPECT_EQ(c[0].data, (Bytes{0x00, 0x63, 0x01, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c[1].data, (Bytes{0x01, 0xFF, 0xFF, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c[2].request, REQ_SET_MENU);
    EXPECT_EQ(c[2].data, (Bytes{15, 4, 0, 0x10, 0, 0, 9, 0}));
    EXPECT_EQ(c[3].request, REQ_GET_ANIMAL);
    EXPECT_EQ(c[3].data, Bytes(8, 0));
    EXPECT_EQ(c[4].request, REQ_SEND_CMD);
    EXPECT_EQ(c[4].value, CR_VIEW);
    EXPECT_TRUE(c[4].data.empty());
    for (const CFakeControl& x : c) {
        EXPECT_FALSE(x.in);
        EXPECT_EQ(x.index, 0);
    }
}

TEST_F(FakeLink, CloseEndsAReadThatMissedItsCancel) {
    m_backend.SetReadsMissFirstCancel(true);
    std::thread reader([&] {
        std::uint8_t buffer[PACKET_SIZE];
        std::size_t n = 0;
        while (m_dev.deviceSlot() >= 0) {
            m_dev.readPacket(buffer, sizeof buffer, &n);
        }
    });
    ASSERT_TRUE(m_backend.WaitForRead(WAIT_MS));
    m_dev.closeDevice();
    reader.join();
    // Ended by a later cancel, not left until it gave up by itself.
    EXPECT_EQ(m_backend.AbandonedReads(), 0);
    EXPECT_EQ(m_log.LastText(), "Usb->close!");
}

class FakeThreads : public FakeLink {
protected:
    void TearDown() override { m_threads.Stop(); }
    void Start() {
        ASSERT_TRUE(StartLinkThreads(m_threads, m_dev, m_window, m_stop, m_run, m_ack, m_poll,
                                     m_block, m_live, m_animal));
    }

    CMsgQueue m_window;
    CEvent m_stop{true, false}, m_run{true, false}, m_ack{true, false}, m_poll{true, false};
    std::uint8_t m_live[PACKET_SIZE] = {};
    std::uint8_t m_animal[PACKET_SIZE] = {};
    std::uint8_t m_block[RESULT_BLOCK_SIZE] = {};
    CLinkThreads m_threads;
};

TEST_F(FakeThreads, AFailedStatusPollIsTriedAgain) {
    std::atomic<int> failures{2};
    Answer([&](const CFakeControl& c, std::uint8_t* in) {
        if (c.request != REQ_GET_STATUS) {
            return true;
        }
        if (failures > 0) {
            --failures;
            return false;
        }
        const std::uint8_t wire[7] = {1, 0x2C, 0x01, 1, 0x20, 0x01, 0};
        std::memcpy(in, wire, 7);
        return true;
    });
    Start();
    // No poll before the frame asks for one.
    EXPECT_FALSE(m_window.Take(300));
    m_poll.Set();
    // Two polls fail; the third, 500 ms later each, gets through without a new poll event.
    auto m = m_window.Take(WAIT_MS);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_STATUS);
    EXPECT_EQ(failures.load(), 0);
    const std::uint8_t* record = reinterpret_cast<const std::uint8_t*>(m->wParam);
    // Heater disabled on the wire (byte 0 = 1) is "not enabled" in the record.
    EXPECT_EQ(Bytes(record, record + 7), (Bytes{0, 0x2C, 0x01, 1, 0x20, 0x01, 0}));
    // After a good poll the next one waits for the frame again.
    EXPECT_FALSE(m_window.Take(LINK_POLL_INTERVAL_MS + 300));
    m_poll.Set();
    m = m_window.Take(WAIT_MS);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg, WM_DEV_STATUS);
}

TEST_F(FakeThreads, StopEndsAReadThatMissedItsCancel) {
    m_backend.SetReadsMissFirstCancel(true);
    Start();
    ASSERT_TRUE(m_backend.WaitForRead(WAIT_MS));
    m_threads.Stop();
    EXPECT_FALSE(m_threads.IsRunning());
    EXPECT_EQ(m_backend.AbandonedReads(), 0);
    EXPECT_EQ(m_log.LastText(), "stop thread! ");
}

} // namespace
