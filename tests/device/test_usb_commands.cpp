#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "device/usb_device.h"
#include "fake_usb.h"
#include "log_probe.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class UsbCommands : public ::testing::Test {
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
    void SetReady(bool ready) {
        m_backend.With(m_mon, [&](CFakeMonitor& m) { m.ready = ready; });
    }

    CLogProbe m_log;
    CFakeBackend m_backend;
    int m_mon = -1;
    CUsbDevice m_dev{m_backend};
};

TEST_F(UsbCommands, SendCmdLogsModeCommandsByNameAndOthersByNumber) {
    struct Case {
        int code;
        const char* log;
    } cases[] = {
        {CR_VIEW, "Pc->sendCMD: CR_VIEW"},
        {CR_RESTARTVIEW, "Pc->sendCMD: CR_RESTARTVIEW"},
        {CR_MENU_USB, "Pc->sendCMD: CR_MENU_USB"},
        {CR_IDLE, "Pc->sendCMD: CR_IDLE"},
        {CMD_KEY_START, "Pc->sendCMD: 4"},
        {CMD_LINK, "Pc->sendCMD: 254"},
        {77, "Pc->sendCMD: 77"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(m_dev.sendCMD(c.code));
        EXPECT_EQ(m_log.LastText(), c.log);
        CFakeControl last = Controls().back();
        EXPECT_FALSE(last.in);
        EXPECT_EQ(last.request, REQ_SEND_CMD);
        EXPECT_EQ(last.value, c.code);
        EXPECT_EQ(last.index, 0);
        EXPECT_TRUE(last.data.empty());
    }
    // A failed transfer is logged just the same.
    Answer([](const CFakeControl&, std::uint8_t*) { return false; });
    EXPECT_FALSE(m_dev.sendView());
    EXPECT_EQ(m_log.LastText(), "Pc->sendCMD: CR_VIEW");
    // The wrappers send their codes.
    Answer(nullptr);
    m_dev.keyStart();
    m_dev.keyUp();
    m_dev.keyDown();
    m_dev.sendLink();
    m_dev.sendRestartView();
    std::vector<CFakeControl> all = Controls();
    std::vector<int> codes;
    for (std::size_t i = all.size() - 5; i < all.size(); ++i) {
        codes.push_back(all[i].value);
    }
    EXPECT_EQ(codes, (std::vector<int>{CMD_KEY_START, CMD_KEY_UP, CMD_KEY_DOWN, CMD_LINK,
                                       CR_RESTARTVIEW}));
}

TEST_F(UsbCommands, NotReadyStopsCheckedRequestsSilently) {
    SetReady(false);
    MenuSettings menu;
    menu.words[MENU_PRESS] = 7;
    const std::uint8_t clock[DEVICE_CLOCK_SIZE] = {24, 6, 15, 7, 9, 30, 45, 0};
    m_log.Mark();
    EXPECT_FALSE(m_dev.sendCMD(CR_VIEW));
    EXPECT_FALSE(m_dev.setMenu(menu));
    EXPECT_EQ(m_dev.getState(), 0);
    EXPECT_FALSE(m_dev.getMenu(menu));
    m_dev.setTime(clock);
    m_dev.getDeviceVer();
    EXPECT_TRUE(m_log.Unchanged());
    EXPECT_TRUE(Controls().empty());
    EXPECT_EQ(menu.words[MENU_PRESS], 7);

    // Unchecked requests still go to the driver, which answers as it can.
    EXPECT_TRUE(m_dev.getAnimalInfo());
    EXPECT_EQ(m_log.LastText(), "Pc->getAnimalInfo");
    std::uint8_t status[DEVICE_STATUS_SIZE] = {};
    EXPECT_TRUE(m_dev.getStatus(status));
    EXPECT_EQ(Controls().size(), 2u);
}

TEST_F(UsbCommands, ReadsDecodeOnlyWhatArrived) {
    // A failed read leaves every caller's record as it was.
    Answer([](const CFakeControl&, std::uint8_t*) { return false; });
    MenuSettings menu;
    for (int i = 0; i < MENU_WORDS; ++i) {
        menu.words[i] = static_cast<std::int16_t>(100 + i);
    }
    MenuSettings before = menu;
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

    Answer([](const CFakeControl& c, std::uint8_t* in) {
        static const std::uint8_t menuBytes[8] = {15, 3, 0, 0x22, 1, 1, 0x55, 0xEE};
        static const std::uint8_t clockBytes[8] = {0x45, 0x30, 0x09, 0x03, 0x15, 0x06, 0x24, 0x00};
        static const std::uint8_t statusBytes[7] = {0, 0x63, 0x01, 1, 0x5A, 0x01, 1};
        switch (c.request) {
        case REQ_GET_MENU:
            std::memcpy(in, menuBytes, 8);
            break;
        case REQ_GET_TIME:
            std::memcpy(in, clockBytes, 8);
            break;
        case REQ_GET_STATUS:
            std::memcpy(in, statusBytes, 7);
            break;
        case REQ_GET_STATE:
            in[0] = 0xFF;
            break;
        }
        return true;
    });
    EXPECT_TRUE(m_dev.getMenu(menu));
    EXPECT_EQ(menu.words[MENU_PRESS], 15);
    EXPECT_EQ(menu.words[MENU_DBP], 1);
    EXPECT_EQ(menu.words[MENU_TIME], 1);
    EXPECT_EQ(menu.words[MENU_SPARE], 0x55);
    EXPECT_TRUE(m_dev.getTime(clock));
    EXPECT_EQ(clock.year, 2024);
    EXPECT_EQ(clock.month, 6);
    EXPECT_EQ(clock.day, 15);
    EXPECT_EQ(clock.hour, 9);
    EXPECT_EQ(clock.minute, 30);
    EXPECT_EQ(clock.second, 45);
    EXPECT_TRUE(m_dev.getStatus(status));
    // Heater enabled (wire 0 is not 1), set point 35.5, present, 34.6 measured, highlighted.
    EXPECT_EQ(Bytes(status, status + 7), (Bytes{1, 0x63, 0x01, 1, 0x5A, 0x01, 1}));
    EXPECT_EQ(m_dev.getState(), -1); // signed on the wire
}

TEST_F(UsbCommands, RequestBytesOnTheWire) {
    m_dev.setHeater(true, 355);
    m_dev.setHeater(false, HEATER_OFF);
    MenuSettings menu;
    menu.words[MENU_PRESS] = 15;
    menu.words[MENU_SENSE] = 4;
    menu.words[MENU_SOUND] = 1;
    menu.words[MENU_SPARE] = 9;
    m_dev.setMenu(menu);
    const std::uint8_t clock[DEVICE_CLOCK_SIZE] = {24, 6, 15, 7, 9, 30, 45, 0};
    m_dev.setTime(clock);
    m_dev.getAnimalInfo();
    m_dev.getDeviceVer();
    EXPECT_EQ(m_log.LastText(), "Pc->getDeviceVer");
    std::vector<CFakeControl> c = Controls();
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].request, REQ_SET_HEATER);
    EXPECT_EQ(c[0].data, (Bytes{0x00, 0x63, 0x01, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c[1].data, (Bytes{0x01, 0xFF, 0xFF, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c[2].request, REQ_SET_MENU);
    EXPECT_EQ(c[2].data, (Bytes{15, 4, 0, 0x10, 0, 0, 9, 0}));
    EXPECT_EQ(c[3].request, REQ_SET_TIME);
    EXPECT_EQ(c[3].data, Bytes(clock, clock + 8));
    EXPECT_EQ(c[4].request, REQ_GET_ANIMAL);
    EXPECT_EQ(c[4].data, Bytes(8, 0));
    EXPECT_EQ(c[5].request, REQ_GET_VERSION);
    EXPECT_TRUE(c[5].data.empty());
    for (const CFakeControl& x : c) {
        EXPECT_FALSE(x.in);
    }
}

TEST_F(UsbCommands, OutPipePackets) {
    m_dev.sendPcVer("Tenvra7BU1.0.2.0");
    EXPECT_EQ(m_log.LastText(), "Pc->sendPcVer:\bTenvra7BU1.0.2.0");
    std::uint8_t animal[PACKET_SIZE] = {6, 'A', 'B'};
    EXPECT_TRUE(m_dev.sendAnimalInfo(animal));
    EXPECT_EQ(m_log.LastText(), "Pc->sendAnimalInfo");
    // A version of 63 characters or more fills the packet, which has no terminator then.
    m_dev.sendPcVer(std::string(70, 'v'));
    EXPECT_EQ(m_log.LastText(), "Pc->sendPcVer:\b" + std::string(63, 'v'));

    auto written = m_backend.Get<std::vector<Bytes>>(m_mon, [](auto& m) { return m.written; });
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].size(), PACKET_SIZE);
    EXPECT_EQ(written[0][0], PKT_PC_VER);
    EXPECT_EQ(std::string(written[0].begin() + 1, written[0].begin() + 17), "Tenvra7BU1.0.2.0");
    EXPECT_EQ(written[0][17], 0);
    EXPECT_EQ(written[1], Bytes(animal, animal + PACKET_SIZE));
}

TEST_F(UsbCommands, AfterCloseNothingReachesTheDriver) {
    m_dev.closeDevice();
    DeviceClock clock;
    std::uint8_t status[DEVICE_STATUS_SIZE] = {};
    std::uint8_t animal[PACKET_SIZE] = {6};
    EXPECT_FALSE(m_dev.getTime(clock));
    EXPECT_FALSE(m_dev.getAnimalInfo());
    EXPECT_FALSE(m_dev.setHeater(true, 300));
    EXPECT_FALSE(m_dev.getStatus(status));
    EXPECT_FALSE(m_dev.sendAnimalInfo(animal));
    EXPECT_FALSE(m_dev.sendCMD(CR_VIEW));
    EXPECT_TRUE(Controls().empty());
}

TEST_F(UsbCommands, AHangingPollDelaysACommandByTheLockWaitOnly) {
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
        ASSERT_TRUE(cond.wait_for(lock, std::chrono::seconds(10), [&] { return hanging; }));
    }
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_dev.sendCMD(CMD_KEY_START));
    auto waited = std::chrono::steady_clock::now() - t0;
    // It waited for the lock and then went ahead while the poll still hangs.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    {
        std::lock_guard<std::mutex> lock(gate);
        EXPECT_FALSE(release);
        release = true;
    }
    cond.notify_all();
    poller.join();
    EXPECT_EQ(Controls().back().request, REQ_GET_STATUS);
}

} // namespace
