#include <gtest/gtest.h>
#include <thread>

#include "device/device_discovery.h"
#include "fake_usb.h"
#include "log_probe.h"
#include "platform/ids.h"
#include "platform/msg_queue.h"

namespace {

// The frame's side, recorded.
class CFakeFrame : public IDiscoveryFrame {
public:
    std::vector<int> DeviceIds() const override { return ids; }
    void SetDeviceIds(const std::vector<int>& v) override { ids = v; }
    int CurrentDeviceId() const override { return devId; }
    bool HasDevice() const override { return hasDevice; }
    void DropLink() override {
        ++drops;
        hasDevice = false;
    }
    void UpdateCaption() override { ++captions; }
    void ShowError(int code) override { errors.push_back(code); }
    void SelectDevice() override { ++selects; }

    std::vector<int> ids;
    int devId = -1;
    bool hasDevice = false;
    int drops = 0, captions = 0, selects = 0;
    std::vector<int> errors;
};

std::string PathOf(const std::string& pid, const std::string& where) {
    return "usb#vid_1234&pid_" + pid + "#" + where;
}

TEST(DeviceNumber, FromThePath) {
    struct Case {
        std::string path;
        int number;
    } cases[] = {
        {PathOf("0105", "1-1"), 5},
        {"USB#VID_1234&PID_0105#1-1", 5},
        {PathOf("0100", "1-1"), 0},
        {PathOf("010f", "1-1"), 15},
        {PathOf("0110", "1-1"), -1},
        {PathOf("00FF", "1-1"), -1},
        {PathOf("zz", "1-1"), -1},
        {"usb#vid_1234#1-1", -1},
        {"", -1},
        {"pid", -1},
        {"usb#vid_1234&pid_0107", 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceNumberFromPath(c.path), c.number) << c.path;
    }
}

class Discovery : public ::testing::Test {
protected:
    int Add(const std::string& pid, const std::string& where) {
        return m_backend.AddMonitor(PathOf(pid, where),
                                    static_cast<std::uint16_t>(std::stoi(pid, nullptr, 16)));
    }
    // Delivers what the hot-plug report posted, as the frame would.
    void Deliver() {
        while (auto m = m_window.Take(0)) {
            if (m->msg == WM_DEVICECHANGE) {
                m_disc.OnDeviceChange(m->wParam, m->lParam);
            }
        }
    }

    CLogProbe m_log;
    CFakeBackend m_backend;
    CFakeFrame m_frame;
    CMsgQueue m_window;
    CDeviceDiscovery m_disc{m_backend, m_frame, m_window};
};

TEST_F(Discovery, FullScanRefusesSharedNumbers) {
    Add("0102", "1-1");
    Add("0107", "1-2");
    Add("0102", "1-3");
    Add("0200", "1-4"); // not a monitor
    m_frame.ids = {9};
    m_disc.OnEnumDevice();
    EXPECT_EQ(m_log.LastText(), "WM_ENUM_DEVICE: eunmdev:0");
    EXPECT_EQ(m_frame.ids, std::vector<int>{7});
    EXPECT_EQ(m_frame.errors, (std::vector<int>{ERR_REPEAT_ID, ERR_REPEAT_ID}));
    EXPECT_EQ(m_frame.selects, 1);
    EXPECT_EQ(m_disc.Scan(SCAN_FULL, -1), 3);
}

TEST_F(Discovery, NoSelectionWhileADeviceIsOpenOrNothingIsFound) {
    m_frame.hasDevice = true;
    Add("0103", "1-1");
    m_disc.Scan(SCAN_FULL, -1);
    EXPECT_EQ(m_frame.selects, 0);
    m_frame.hasDevice = false;
    m_backend.SetPresent(0, false);
    EXPECT_EQ(m_disc.Scan(SCAN_FULL, -1), 0);
    EXPECT_TRUE(m_frame.ids.empty());
    EXPECT_EQ(m_frame.selects, 0);
}

TEST_F(Discovery, ArrivalAppendsOnlyAUsableNewNumber) {
    ASSERT_TRUE(m_disc.Register());
    Add("0104", "1-1");
    m_disc.Scan(SCAN_FULL, -1);
    ASSERT_EQ(m_frame.ids, std::vector<int>{4});

    // A second monitor numbered 4: nothing appended, no message, 4 stays listed once.
    Add("0104", "1-2");
    m_backend.FireHotplug(true, PathOf("0104", "1-2"));
    Deliver();
    EXPECT_EQ(m_log.LastText(), "DBT_DEVICEARRIVAL devId:4");
    EXPECT_EQ(m_frame.ids, std::vector<int>{4});
    EXPECT_TRUE(m_frame.errors.empty());

    // A report of a monitor that is already listed does not list it twice.
    m_backend.SetPresent(1, false);
    m_backend.FireHotplug(true, PathOf("0104", "1-1"));
    Deliver();
    EXPECT_EQ(m_frame.ids, std::vector<int>{4});

    Add("0109", "1-3");
    m_backend.FireHotplug(true, PathOf("0109", "1-3"));
    Deliver();
    EXPECT_EQ(m_frame.ids, (std::vector<int>{4, 9}));
    EXPECT_EQ(m_frame.selects, 4); // every scan with no device open and monitors present
    EXPECT_EQ(m_disc.PendingReports(), 0u);
}

TEST_F(Discovery, RemovalOfTheMonitorNotInUseKeepsTheLink) {
    ASSERT_TRUE(m_disc.Register());
    Add("0103", "1-1");
    Add("0105", "1-2");
    m_disc.Scan(SCAN_FULL, -1);
    m_frame.devId = 3;
    m_frame.hasDevice = true;
    m_backend.SetPresent(1, false);
    m_backend.FireHotplug(false, PathOf("0105", "1-2"));
    Deliver();
    EXPECT_EQ(m_log.LastText(), "DBT_DEVICEREMOVERCOMPLETE: devId:5");
    EXPECT_EQ(m_frame.ids, std::vector<int>{3});
    EXPECT_EQ(m_frame.drops, 0);
    EXPECT_EQ(m_frame.captions, 0);
    EXPECT_TRUE(m_frame.hasDevice);
}

TEST_F(Discovery, RemovalOfTheMonitorInUseDropsTheLink) {
    ASSERT_TRUE(m_disc.Register());
    Add("0103", "1-1");
    Add("0105", "1-2");
    m_disc.Scan(SCAN_FULL, -1);
    m_frame.devId = 3;
    m_frame.hasDevice = true;
    int selects = m_frame.selects;
    m_backend.SetPresent(0, false);
    m_backend.FireHotplug(false, PathOf("0103", "1-1"));
    Deliver();
    EXPECT_EQ(m_frame.ids, std::vector<int>{5});
    EXPECT_EQ(m_frame.drops, 1);
    EXPECT_EQ(m_frame.captions, 1);
    // The link is gone and another monitor is there: the frame is asked to choose.
    EXPECT_EQ(m_frame.selects, selects + 1);
}

TEST_F(Discovery, WithoutRegistrationEveryChangeResynchronises) {
    m_backend.SetHotplugOk(false);
    EXPECT_FALSE(m_disc.Register());
    EXPECT_FALSE(m_backend.HasHotplugCallback());
    Add("0101", "1-1");
    Add("0106", "1-2");
    Add("0106", "1-3");
    m_frame.ids = {1, 8};
    m_frame.hasDevice = true;
    // Any kind of device change, even one that is no report of ours.
    m_disc.OnDeviceChange(0x0007, 0);
    EXPECT_EQ(m_frame.ids, std::vector<int>{1});
    EXPECT_EQ(m_frame.errors, (std::vector<int>{ERR_REPEAT_ID, ERR_REPEAT_ID}));

    m_backend.SetPresent(2, false);
    m_frame.errors.clear();
    m_disc.OnDeviceChange(DBT_DEVICEARRIVAL, 12345);
    EXPECT_EQ(m_frame.ids, (std::vector<int>{1, 6}));
    EXPECT_TRUE(m_frame.errors.empty());

    // A listed number that another monitor now shares is reported, and stays listed.
    m_backend.SetPresent(2, true);
    m_disc.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0);
    EXPECT_EQ(m_frame.ids, (std::vector<int>{1, 6}));
    EXPECT_EQ(m_frame.errors, (std::vector<int>{ERR_REPEAT_ID, ERR_REPEAT_ID}));
}

TEST_F(Discovery, WithRegistrationOtherChangesArePassedOver) {
    ASSERT_TRUE(m_disc.Register());
    Add("0101", "1-1");
    m_frame.ids = {};
    m_disc.OnDeviceChange(0x0007, 0);
    m_disc.OnDeviceChange(DBT_DEVICEARRIVAL, 777); // no such report
    EXPECT_TRUE(m_frame.ids.empty());
    EXPECT_EQ(m_frame.selects, 0);
}

TEST_F(Discovery, ReportsFromTheBackendThreadKeepTheirPath) {
    ASSERT_TRUE(m_disc.Register());
    for (int i = 0; i < 16; ++i) {
        char pid[8];
        std::snprintf(pid, sizeof pid, "%04x", 0x100 + i);
        Add(pid, "2-" + std::to_string(i));
    }
    std::thread backendThread([&] {
        for (int i = 0; i < 16; ++i) {
            char pid[8];
            std::snprintf(pid, sizeof pid, "%04x", 0x100 + i);
            m_backend.FireHotplug(true, PathOf(pid, "2-" + std::to_string(i)));
        }
    });
    backendThread.join();
    EXPECT_EQ(m_disc.PendingReports(), 16u);
    Deliver();
    std::vector<int> all;
    for (int i = 0; i < 16; ++i) {
        all.push_back(i);
    }
    EXPECT_EQ(m_frame.ids, all);
    m_disc.Unregister();
    EXPECT_FALSE(m_backend.HasHotplugCallback());
}

} // namespace
