/*
 * Tests how device discovery turns arrivals, removals and full scans of monitors into the frame's
 * list of device numbers. The simulated backend's hotplug reports reach a message queue as
 * WM_DEVICECHANGE; a test takes them from there and passes wParam and lParam to OnDeviceChange,
 * which acts on a recording frame. Register has to come before the plug events whose reports a
 * test awaits. When registration fails, a device change of whatever kind makes discovery compare
 * the list with the monitors present. The last test adds running link threads to check the
 * tear-down.
 */
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include "device/device_discovery.h"
#include "link_threads_fixture.h"

namespace {

// The number is the product ID's offset from 0x0100 and must lie in 0 to 15: 0x010F gives 15,
// while 0x0110 and 0x00FF give -1. Letter case does not matter and the location may be missing,
// but a product ID that is missing or not hexadecimal gives -1.
TEST(DeviceNumber, FromThePath) {
    struct Case {
        std::string path;
        int number;
    } cases[] = {
        {"usb#vid_1234&pid_0105#1-1", 5},
        {"USB#VID_1234&PID_0105#1-1", 5},
        {"usb#vid_1234&pid_0100#1-1", 0},
        {"usb#vid_1234&pid_010f#1-1", 15},
        {"usb#vid_1234&pid_0110#1-1", -1},
        {"usb#vid_1234&pid_00FF#1-1", -1},
        {"usb#vid_1234&pid_zz#1-1", -1},
        {"usb#vid_1234#1-1", -1},
        {"", -1},
        {"pid", -1},
        {"usb#vid_1234&pid_0107", 7},
        {MakeUsbDevicePath(SIM_VENDOR_ID, 0x10C, "sim-1"), 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceNumberFromPath(c.path), c.number) << c.path;
    }
}

// The frame's side of discovery, recorded; DropLink can be given the real tear-down.
class CFakeFrame : public IDiscoveryFrame {
public:
    std::vector<int> DeviceIds() const override { return ids; }
    void SetDeviceIds(const std::vector<int>& v) override {
        // The hook runs before the list is stored, so a hook that throws leaves ids as they were.
        if (onSetIds) {
            onSetIds();
        }
        ids = v;
    }
    int CurrentDeviceId() const override { return devId; }
    bool HasDevice() const override { return hasDevice; }
    void DropLink() override {
        ++drops;
        if (onDrop) {
            onDrop();
        }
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
    std::function<void()> onDrop;
    std::function<void()> onSetIds;
};

class Discovery : public SimLink {
protected:
    // Hands the reports the backend's thread posted to discovery, as the frame would, until
    // count of them have arrived.
    void Deliver(int count) {
        for (int i = 0; i < count; ++i) {
            auto m = m_window.TakeMsg(WM_DEVICECHANGE, LINK_WAIT_MS);
            ASSERT_TRUE(m) << "report " << i << " of " << count;
            m_disc.OnDeviceChange(m->wParam, m->lParam);
        }
    }

    CFakeFrame m_frame;
    CMsgQueue m_window;
    CDeviceDiscovery m_disc{m_backend, m_frame, m_window};
};

// A number shared by two monitors cannot tell them apart, so neither is listed and each is
// reported: 2, 7, 2 leaves 7 and two errors. The old entry 9 goes because a full scan replaces the
// list. Scan's result counts the refused monitors too, hence 3.
TEST_F(Discovery, FullScanRefusesSharedNumbers) {
    Add(2);
    Add(7);
    Add(2);
    m_frame.ids = {9};
    m_disc.OnEnumDevice();
    EXPECT_EQ(m_log.LastText(), "WM_ENUM_DEVICE: eunmdev:0");
    EXPECT_EQ(m_frame.ids, std::vector<int>{7});
    EXPECT_EQ(m_frame.errors, (std::vector<int>{ERR_REPEAT_ID, ERR_REPEAT_ID}));
    EXPECT_EQ(m_frame.selects, 1);
    EXPECT_EQ(m_disc.Scan(SCAN_FULL, -1), 3);
}

TEST_F(Discovery, TheFrameChoosesOnlyWithoutADeviceAndWithMonitorsThere) {
    Add(3);
    m_frame.hasDevice = true;
    m_disc.Scan(SCAN_FULL, -1);
    EXPECT_EQ(m_frame.selects, 0);
    m_frame.hasDevice = false;
    m_backend.Unplug(0);
    EXPECT_EQ(m_disc.Scan(SCAN_FULL, -1), 0);
    EXPECT_TRUE(m_frame.ids.empty());
    EXPECT_EQ(m_frame.selects, 0);
}

TEST_F(Discovery, ArrivalAppendsOnlyAUsableNewNumber) {
    ASSERT_TRUE(m_disc.Register());
    Add(4);
    m_disc.OnEnumDevice();
    ASSERT_EQ(m_frame.ids, std::vector<int>{4});
    // The report of the monitor the full scan has already found does not list it twice.
    Deliver(1);
    EXPECT_EQ(m_log.LastText(), "DBT_DEVICEARRIVAL devId:4");
    EXPECT_EQ(m_frame.ids, std::vector<int>{4});

    // A second monitor numbered 4: nothing appended, no message, 4 stays listed once.
    Add(4);
    Deliver(1);
    EXPECT_EQ(m_frame.ids, std::vector<int>{4});
    EXPECT_TRUE(m_frame.errors.empty());

    Add(9);
    Deliver(1);
    EXPECT_EQ(m_frame.ids, (std::vector<int>{4, 9}));
    EXPECT_EQ(m_disc.PendingReports(), 0u);
}

TEST_F(Discovery, RemovalOfTheMonitorNotInUseKeepsTheLink) {
    ASSERT_TRUE(m_disc.Register());
    Add(3);
    Add(5);
    Deliver(2);
    EXPECT_EQ(m_frame.ids, (std::vector<int>{3, 5}));
    m_frame.devId = 3;
    m_frame.hasDevice = true;
    // Unplug takes the index in order of adding, so 1 is the monitor numbered 5. The frame uses 3,
    // so the list shrinks without DropLink or UpdateCaption being called.
    m_backend.Unplug(1);
    Deliver(1);
    EXPECT_EQ(m_log.LastText(), "DBT_DEVICEREMOVERCOMPLETE: devId:5");
    EXPECT_EQ(m_frame.ids, std::vector<int>{3});
    EXPECT_EQ(m_frame.drops, 0);
    EXPECT_EQ(m_frame.captions, 0);
    EXPECT_TRUE(m_frame.hasDevice);
}

// With no reports to say what changed, OnDeviceChange compares the list with what is plugged in.
// Listed {1, 8} against monitors 1, 6 and 6: 1 stays, 8 goes as absent, and 6 is refused with one
// error for each monitor sharing it.
TEST_F(Discovery, WithoutHotplugReportsEveryChangeResynchronises) {
    m_backend.SetHotplugFails(true);
    EXPECT_FALSE(m_disc.Register());
    EXPECT_FALSE(m_disc.IsRegistered());
    Add(1);
    Add(6);
    Add(6);
    m_frame.ids = {1, 8};
    m_frame.hasDevice = true;
    // Any kind of device change, reports of ours or not.
    m_disc.OnDeviceChange(0x0007, 0);
    EXPECT_EQ(m_frame.ids, std::vector<int>{1});
    EXPECT_EQ(m_frame.errors, (std::vector<int>{ERR_REPEAT_ID, ERR_REPEAT_ID}));

    m_backend.Unplug(2);
    m_frame.errors.clear();
    m_disc.OnDeviceChange(DBT_DEVICEARRIVAL, 12345);
    EXPECT_EQ(m_frame.ids, (std::vector<int>{1, 6}));
    EXPECT_TRUE(m_frame.errors.empty());

    // A listed number that another monitor now shares is reported, and stays listed.
    m_backend.Replug(2);
    m_disc.OnDeviceChange(DBT_DEVICEREMOVECOMPLETE, 0);
    EXPECT_EQ(m_frame.ids, (std::vector<int>{1, 6}));
    EXPECT_EQ(m_frame.errors, (std::vector<int>{ERR_REPEAT_ID, ERR_REPEAT_ID}));
    EXPECT_FALSE(m_window.TakeMsg(WM_DEVICECHANGE, LINK_QUIET_MS));
}

TEST_F(Discovery, OtherChangesArePassedOverWhileReportsCome) {
    ASSERT_TRUE(m_disc.Register());
    Add(1);
    Deliver(1);
    // Monitor 1 is still plugged in, so a rescan would put it back; the list staying empty shows
    // that neither call scanned.
    m_frame.ids.clear();
    m_disc.OnDeviceChange(0x0007, 0);
    m_disc.OnDeviceChange(DBT_DEVICEARRIVAL, 777); // no such report
    EXPECT_TRUE(m_frame.ids.empty());
}

TEST_F(Discovery, LogLinesAndAFailureWhileHandlingAChange) {
    ASSERT_TRUE(m_disc.Register());
    Add(2);
    Deliver(1);
    CDebugLogRecord r = m_log.Last();
    EXPECT_EQ(r.kind, 'N');
    EXPECT_EQ(r.area, 'S');
    EXPECT_EQ(r.text, "DBT_DEVICEARRIVAL devId:2");

    // Whatever goes wrong in the frame while a change is handled is caught and logged.
    m_frame.onSetIds = [] { throw std::runtime_error("frame gone"); };
    Add(3);
    // The hook throws inside SetDeviceIds while the arrival of 3 is being handled. An exception
    // that got out of OnDeviceChange would fail the test at this call.
    Deliver(1);
    r = m_log.Last();
    EXPECT_EQ(r.kind, 'E');
    EXPECT_EQ(r.area, 'P');
    EXPECT_EQ(r.text, "USB Message catch!");
}

TEST_F(Discovery, ReportsFromTheBackendThreadKeepTheirPath) {
    ASSERT_TRUE(m_disc.Register());
    std::vector<int> all;
    // Numbers run down from 15 to 0, so arrival order differs from sorted order, and a report
    // paired with another's path would put a number in the wrong place.
    for (int i = 0; i < 16; ++i) {
        Add(15 - i);
        all.push_back(15 - i);
    }
    Deliver(16);
    EXPECT_EQ(m_frame.ids, all);
    EXPECT_EQ(m_disc.PendingReports(), 0u);
    // No reports once unregistered.
    m_disc.Unregister();
    // Number 3 is already taken, but while registered a duplicate arrival posts a message too, so
    // the silence comes from Unregister.
    Add(3);
    EXPECT_FALSE(m_window.TakeMsg(WM_DEVICECHANGE, LINK_QUIET_MS));
}

// The monitor in use is pulled while the link streams: discovery has the frame stop the
// threads and let the device go, and the frame is asked to choose another monitor.
class DiscoveryWithLink : public SimThreads {
protected:
    CFakeFrame m_frame;
    CMsgQueue m_frameWindow;
    CDeviceDiscovery m_disc{m_backend, m_frame, m_frameWindow};
};

TEST_F(DiscoveryWithLink, RemovalOfTheMonitorInUseDropsTheLink) {
    Add(6);
    ASSERT_TRUE(m_disc.Register());
    m_disc.OnEnumDevice();
    // The fixture already has monitor 1 plugged in at index 0, which is why Unplug(0) below pulls
    // the one in use.
    ASSERT_EQ(m_frame.ids, (std::vector<int>{1, 6}));
    m_frame.devId = 1;
    m_frame.hasDevice = true;
    m_frame.onDrop = [&] {
        // The threads stop before the device is closed, so none of them is still using it when it
        // goes.
        m_threads.Stop();
        m_dev.closeDevice();
    };
    Start();
    m_clock.AdvanceMs(100);
    ASSERT_TRUE(Expect(WM_DEV_WAVEPACKET));
    m_ack.Set();

    m_backend.Unplug(0);
    auto m = m_frameWindow.TakeMsg(WM_DEVICECHANGE, LINK_WAIT_MS);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->wParam, DBT_DEVICEREMOVECOMPLETE);
    m_disc.OnDeviceChange(m->wParam, m->lParam);
    EXPECT_EQ(m_frame.drops, 1);
    EXPECT_EQ(m_frame.captions, 1);
    EXPECT_FALSE(m_threads.IsRunning());
    EXPECT_EQ(m_dev.deviceSlot(), -1);
    EXPECT_EQ(m_frame.ids, std::vector<int>{6});
    EXPECT_GE(m_frame.selects, 1);
}

} // namespace
