#pragma once
// Which monitors are attached: their device numbers from the device paths, the list of
// usable numbers (a number two monitors share is refused, since opening by product ID could
// not tell them apart), arrivals and removals reported by the backend, and the tear-down
// when the monitor in use goes away. Runs on the user-interface thread, inside the frame's
// handling of WM_ENUM_DEVICE and WM_DEVICECHANGE; what it does to the frame goes through
// IDiscoveryFrame.
//
// Hot-plug: the backend reports on a thread of its own. The report is kept here under a
// lock and WM_DEVICECHANGE (DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE) is posted to the
// frame with the report's id in lParam; the frame passes the message to OnDeviceChange,
// which takes the path back out. A path therefore never travels as a pointer.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/usb_backend.h"
#include "platform/messages.h"

// Scan modes.
constexpr int SCAN_FULL = 0;
constexpr int SCAN_ARRIVAL = 1;
constexpr int SCAN_REMOVAL = 2;
constexpr int SCAN_RESYNC = 3;

// Device number 0-15 from a path's "pid_PPPP" (any case); -1 when the path names no
// numbered monitor.
int DeviceNumberFromPath(const std::string& path);

class IDiscoveryFrame {
public:
    virtual ~IDiscoveryFrame() = default;
    // The document's list of usable device numbers, in list order.
    virtual std::vector<int> DeviceIds() const = 0;
    virtual void SetDeviceIds(const std::vector<int>& ids) = 0;
    // The number of the monitor in use, -1 for none.
    virtual int CurrentDeviceId() const = 0;
    // A device object is open.
    virtual bool HasDevice() const = 0;
    // The monitor in use was removed: stop the worker threads, close and destroy the device
    // object, clear the link flags and the version-received flag, kill TIMER_STATE, cancel
    // the Animal and Date & Time dialogs, start TIMER_CONNECT, invalidate, reset the stop
    // event.
    virtual void DropLink() = 0;
    // Post WM_UPDATE_CAPTION.
    virtual void UpdateCaption() = 0;
    // Show an error code in the status bar's error pane.
    virtual void ShowError(int code) = 0;
    // Send WM_SELECT_DEVICE with wParam -1.
    virtual void SelectDevice() = 0;
};

class CDeviceDiscovery {
public:
    CDeviceDiscovery(IUsbBackend& backend, IDiscoveryFrame& frame, IMsgTarget& window);
    CDeviceDiscovery(const CDeviceDiscovery&) = delete;
    CDeviceDiscovery& operator=(const CDeviceDiscovery&) = delete;
    ~CDeviceDiscovery();

    // Asks the backend for arrival and removal reports. False when it cannot give them:
    // every WM_DEVICECHANGE then re-synchronises the list with a full look (mode 3).
    bool Register();
    void Unregister();
    bool IsRegistered() const { return m_bRegistered; }

    // One scan in the given mode; the count of numbered monitors present.
    int Scan(int mode, int number);

    // WM_ENUM_DEVICE.
    void OnEnumDevice();
    // WM_DEVICECHANGE, as posted by the hot-plug report (or any other).
    void OnDeviceChange(WPARAM wParam, LPARAM lParam);

    // Reports posted but not yet handled (for tests and shutdown checks).
    std::size_t PendingReports() const;

private:
    void OnHotplug(bool arrived, const std::string& path);
    bool TakeReport(LPARAM id, std::string& path);
    void HandleDeviceChange(WPARAM wParam, LPARAM lParam);

    IUsbBackend& m_backend;
    IDiscoveryFrame& m_frame;
    IMsgTarget& m_window;
    bool m_bRegistered = false;

    mutable std::mutex m_reportLock;
    std::map<LPARAM, std::string> m_reports;
    LPARAM m_nextReport = 1;
};
