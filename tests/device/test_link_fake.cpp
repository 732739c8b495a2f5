// The faults the simulated monitor cannot make on cue, shown with the scripted backend: a
// packet that arrives while a read waits, a driver read that ignores its time limit, control
// transfers that fail on a monitor that says it is ready, a status poll that hangs while the
// command lock is held, the exact request bytes, and a backend without hot-plug reports.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "device/device_discovery.h"
#include "device/link_threads.h"
#include "device/usb_device.h"
#include "fake_usb.h"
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

TEST_F(FakeLink, AReadThatCompletesDuringItsWait) {
    std::atomic<int> result{-2};
    std::uint8_t buf[PACKET_SIZE] = {};
    std::size_t got = 0;
    std::thread reader([&] { result = m_dev.readPacket(buf, sizeof buf, &got); });
    ASSERT_TRUE(m_backend.WaitReaderIdle(m_mon, WAIT_MS));
    m_backend.PushPacket(m_mon, FakePacket(PKT_LIVE));
    reader.join();
    // Should the wait have ended just before the push, the next read takes the packet.
    if (result == USB_READ_NOTHING) {
        result = m_dev.readPacket(buf, sizeof buf, &got);
    }
    EXPECT_EQ(result.load(), USB_READ_DATA);
    EXPECT_EQ(got, PACKET_SIZE);
    EXPECT_EQ(buf[63], 63);
}

TEST_F(FakeLink, FailedTransfersLeaveEveryRecordAsItWas) {
    Answer([](const CFakeControl&, std::uint8_t*) { return false; });
    MenuSettings menu;
    for (int i = 0; i < MENU_WORDS; ++i) {
        menu.words[i] = static_cast<std::int16_t>(100 + i);
    }
    const MenuSettings before = menu;
    EXPECT_FALSE(m_dev.getMenu(menu));
    EXPECT_EQ(m_log.LastText(), "Pc->getMenu");
    EXPECT_EQ(std::memcmp(&menu, &before, sizeof menu), 0);
    EXPECT_EQ(m_dev.getState(), 0);
    std::uint8_t status[DEVICE_STATUS_SIZE] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(m_dev.getStatus(status));
    EXPECT_EQ(Bytes(status, status + 7), Bytes(7, 9));
    DeviceClock clock;
    clock.year = 1999;
    EXPECT_FALSE(m_dev.getTime(clock));
    EXPECT_EQ(clock.year, 1999);
    // A failed command is logged all the same.
    EXPECT_FALSE(m_dev.sendView());
    EXPECT_EQ(m_log.LastText(), "Pc->sendCMD: CR_VIEW");

    // A clock record that is no date is not taken for one.
    Answer([](const CFakeControl&, std::uint8_t* in) {
        std::memset(in, 0x99, DEVICE_CLOCK_SIZE);
        in[5] = 0x13; // month 13
        return true;
    });
    EXPECT_FALSE(m_dev.getTime(clock));
    EXPECT_EQ(clock.year, 1999);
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

TEST_F(FakeLink, AHangingPollDelaysACommandByTheLockWaitOnly) {
    std::mutex gate;
    std::condition_variable cond;
    bool release = false, hanging = false;
    Answer([&](const CFakeControl& c, std::uint8_t*) {
        if (c.request == REQ_GET_STATUS) {
            std::unique_lock<std::mutex> lock(gate);
            hanging = true;
            cond.notify_all();
            cond.wait(lock, [&] { return release; });
        }
        return true;
    });
    std::thread poller([&] {
        std::uint8_t status[DEVICE_STATUS_SIZE] = {};
        m_dev.getStatus(status);
    });
    {
        std::unique_lock<std::mutex> lock(gate);
        ASSERT_TRUE(
            cond.wait_for(lock, std::chrono::milliseconds(WAIT_MS), [&] { return hanging; }));
    }
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_dev.sendCMD(CMD_KEY_START));
    auto waited = std::chrono::steady_clock::now() - t0;
    // It waited for the lock, then went ahead while the poll still hangs.
    EXPECT_GE(waited, std::chrono::milliseconds(USB_CMD_LOCK_WAIT_MS - 100));
    {
        std::lock_guard<std::mutex> lock(gate);
        EXPECT_FALSE(release);
        release = true;
    }
    cond.notify_all();
    poller.join();
    EXPECT_EQ(Controls().back().request, REQ_GET_STATUS);
}

class FakeThreads : public FakeLink {
protected:
    void TearDown() override { m_threads.Stop(); }
    void Start() {
        CReaderParams r;
        r.pDevice = &m_dev;
        r.pWindow = &m_window;
        r.hStopEvent = &m_stop;
        r.hRunEvent = &m_run;
        r.hAckEvent = &m_ack;
        r.pResultBlock = m_block;
        r.pLivePacket = m_live;
        r.pAnimalPacket = m_animal;
        CStatusParams s;
        s.pDevice = &m_dev;
        s.pWindow = &m_window;
        s.hPollEvent = &m_poll;
        s.hStopEvent = &m_stop;
        ASSERT_TRUE(m_threads.Start(r, s));
    }

    CMsgQueue m_window;
    CEvent m_stop{true, false}, m_run{true, false}, m_ack{true, false}, m_poll{true, false};
    std::uint8_t m_live[PACKET_SIZE] = {};
    std::uint8_t m_animal[PACKET_SIZE] = {};
    std::uint8_t m_block[RESULT_BLOCK_SIZE] = {};
    CLinkThreads m_threads;
};

TEST_F(FakeThreads, StopCancelsAReadTheDriverWouldKeepWaiting) {
    m_backend.With(m_mon, [](CFakeMonitor& x) { x.readIgnoresTimeout = true; });
    Start();
    ASSERT_TRUE(m_backend.WaitReaderIdle(m_mon, WAIT_MS));
    // Without the cancel this would not return at all.
    m_threads.Stop();
    EXPECT_FALSE(m_threads.IsRunning());
    EXPECT_EQ(m_log.LastText(), "stop thread! ");
}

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

// The frame's side of discovery, recorded.
class CRecordingFrame : public IDiscoveryFrame {
public:
    std::vector<int> DeviceIds() const override { return ids; }
    void SetDeviceIds(const std::vector<int>& v) override { ids = v; }
    int CurrentDeviceId() const override { return -1; }
    bool HasDevice() const override { return true; }
    void DropLink() override {}
    void UpdateCaption() override {}
    void ShowError(int code) override { errors.push_back(code); }
    void SelectDevice() override {}

    std::vector<int> ids;
    std::vector<int> errors;
};

TEST(FakeDiscovery, WithoutHotplugReportsEveryChangeResynchronises) {
    CFakeBackend backend;
    CRecordingFrame frame;
    CMsgQueue window;
    CDeviceDiscovery disc(backend, frame, window);
    backend.SetHotplugOk(false);
    EXPECT_FALSE(disc.Register());
    EXPECT_FALSE(backend.HasHotplugCallback());
    backend.AddMonitor("usb#vid_1234&pid_0101#1-1", 0x101);
    backend.AddMonitor("usb#vid_1234&pid_0106#1-2", 0x106);
    backend.AddMonitor("usb#vid_1234&pid_0106#1-3", 0x106);
    frame.ids = {1, 8};
    // Any kind of device change, reports of ours or not.
    disc.OnDeviceChange(0x0007, 0);
    EXPECT_EQ(frame.ids, std::vector<int>{1});
    EXPECT_EQ(frame.errors, (std::vector<int>{ERR_REPEAT_ID, ERR_REPEAT_ID}));

    backend.SetPresent(2, false);
    frame.errors.clear();
    disc.OnDeviceChange(DBT_DEVICEARRIVAL, 12345);
    EXPECT_EQ(frame.ids, (std::vector<int>{1, 6}));
    EXPECT_TRUE(frame.errors.empty());

    // A listed number that another monitor now shares is reported, and stays listed.
    backend.SetPresent(2, true);
    disc.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0);
    EXPECT_EQ(frame.ids, (std::vector<int>{1, 6}));
    EXPECT_EQ(frame.errors, (std::vector<int>{ERR_REPEAT_ID, ERR_REPEAT_ID}));
}

} // namespace
