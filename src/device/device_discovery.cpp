/*
 * Turns USB device paths into monitor numbers and keeps the frame's list of usable numbers in step
 * with what is attached. A hot-plug report is stored under m_reportLock on the calling thread and
 * announced by a posted message; handling that message takes the path back by its id and runs Scan
 * for its number. Scan enumerates afresh on every call and passes its results to the frame. When
 * registration has failed, WM_DEVICECHANGE leads to a resync scan instead.
 */
#include "device/device_discovery.h"

#include <algorithm>
#include <cctype>

#include "platform/debug_log.h"
#include "platform/ids.h"

// Four characters are skipped from "pid" on, and the hex value after them must lie in 0x100 to
// 0x10F: "PID_0105#..." gives 5, while "pid_0110" gives -1.
int DeviceNumberFromPath(const std::string& path) {
    std::string lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t pid = lower.find("pid");
    if (pid == std::string::npos || pid + 4 > lower.size()) {
        return -1;
    }
    std::size_t end = lower.find('#', pid + 4);
    std::string text = lower.substr(pid + 4, end == std::string::npos ? end : end - (pid + 4));
    // Leading hex digits, as a number reader would take them; eight at most.
    long value = 0;
    // Reading stops at the first character that is not a hex digit, so "pid_010a&mi_00" is read as
    // 0x10A and gives 10.
    std::size_t digits = 0;
    while (digits < text.size() && digits < 8 &&
           std::isxdigit(static_cast<unsigned char>(text[digits]))) {
        char c = text[digits];
        value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
        ++digits;
    }
    if (digits == 0 || value < 0x100 || value > 0x10F) {
        return -1;
    }
    return static_cast<int>(value - 0x100);
}

CDeviceDiscovery::CDeviceDiscovery(IUsbBackend& backend, IDiscoveryFrame& frame, IMsgTarget& window)
    : m_backend(backend), m_frame(frame), m_window(window) {}

// The callback given to the backend captures this object, so it must be cleared before the lock
// and the report map are destroyed.
CDeviceDiscovery::~CDeviceDiscovery() {
    Unregister();
}

bool CDeviceDiscovery::Register() {
    m_bRegistered = m_backend.SetHotplugCallback(
        [this](bool arrived, const std::string& path) { OnHotplug(arrived, path); });
    if (!m_bRegistered) {
        m_backend.SetHotplugCallback({});
    }
    return m_bRegistered;
}

void CDeviceDiscovery::Unregister() {
    // Once this returns, the backend will not call OnHotplug again.
    m_backend.SetHotplugCallback({});
    m_bRegistered = false;
}

void CDeviceDiscovery::OnHotplug(bool arrived, const std::string& path) {
    LPARAM id = 0;
    {
        // The path is stored before the message is posted, because the message may be handled at
        // once. The lock is released first, so handling never has to wait for the post.
        std::lock_guard<std::mutex> guard(m_reportLock);
        id = m_nextReport++;
        m_reports[id] = path;
    }
    // If posting fails, no message will ever collect the report, so it is taken out again rather
    // than left in the map.
    if (!m_window.PostMessage(WM_DEVICECHANGE,
                              arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, id)) {
        std::lock_guard<std::mutex> guard(m_reportLock);
        m_reports.erase(id);
    }
}

// An id works once: lookup and erase share one lock, and an unknown or used id returns false with
// path untouched.
bool CDeviceDiscovery::TakeReport(LPARAM id, std::string& path) {
    std::lock_guard<std::mutex> guard(m_reportLock);
    auto it = m_reports.find(id);
    if (it == m_reports.end()) {
        return false;
    }
    path = std::move(it->second);
    m_reports.erase(it);
    return true;
}

std::size_t CDeviceDiscovery::PendingReports() const {
    std::lock_guard<std::mutex> guard(m_reportLock);
    return m_reports.size();
}

void CDeviceDiscovery::OnEnumDevice() {
    CDebugLog::Write('N', 'S', "WM_ENUM_DEVICE: eunmdev:%d", 0);
    Scan(SCAN_FULL, -1);
}

void CDeviceDiscovery::OnDeviceChange(WPARAM wParam, LPARAM lParam) {
    try {
        HandleDeviceChange(wParam, lParam);
    } catch (...) {
        CDebugLog::Write('E', 'P', "USB Message catch!");
    }
}

void CDeviceDiscovery::HandleDeviceChange(WPARAM wParam, LPARAM lParam) {
    std::string path;
    // A change that is not one of our reports is passed over.
    if ((wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) &&
        TakeReport(lParam, path)) {
        int number = DeviceNumberFromPath(path);
        if (wParam == DBT_DEVICEARRIVAL) {
            CDebugLog::Write('N', 'S', "DBT_DEVICEARRIVAL devId:%d", number);
        } else {
            CDebugLog::Write('N', 'S', "DBT_DEVICEREMOVERCOMPLETE: devId:%d", number);
        }
        // A path without a monitor's number is not a monitor.
        if (number >= 0) {
            Scan(wParam == DBT_DEVICEARRIVAL ? SCAN_ARRIVAL : SCAN_REMOVAL, number);
        }
    }
    if (!m_bRegistered) {
        Scan(SCAN_RESYNC, -1);
    }
}

int CDeviceDiscovery::Scan(int mode, int number) {
    // Repeated numbers stay in found, so occurs(n) above 1 means that monitors share n. The return
    // value counts them too: 3, 3 and 5 attached return 3.
    std::vector<int> found;
    for (const CUsbDeviceInfo& info : m_backend.Enumerate()) {
        int n = DeviceNumberFromPath(info.path);
        if (n >= 0) {
            found.push_back(n);
        }
    }
    auto occurs = [&found](int n) { return std::count(found.begin(), found.end(), n); };
    std::vector<int> ids = m_frame.DeviceIds();
    auto listed = [&ids](int n) { return std::find(ids.begin(), ids.end(), n) != ids.end(); };

    switch (mode) {
    case SCAN_FULL:
        ids.clear();
        // With 3, 3 and 5 attached the new list holds only 5, and the error is shown twice, once
        // for each 3.
        for (int n : found) {
            if (occurs(n) == 1) {
                ids.push_back(n);
            } else {
                m_frame.ShowError(ERR_REPEAT_ID);
            }
        }
        m_frame.SetDeviceIds(ids);
        break;
    case SCAN_ARRIVAL:
        // An arrival of a number already listed (a report for a monitor the full scan has
        // already found) must not list it twice.
        if (occurs(number) == 1 && !listed(number)) {
            ids.push_back(number);
            m_frame.SetDeviceIds(ids);
        }
        break;
    case SCAN_REMOVAL:
        ids.erase(std::remove(ids.begin(), ids.end(), number), ids.end());
        m_frame.SetDeviceIds(ids);
        // Losing a monitor that is not in use changes the list but leaves the link alone.
        if (number == m_frame.CurrentDeviceId()) {
            m_frame.DropLink();
            m_frame.UpdateCaption();
        }
        break;
    case SCAN_RESYNC: {
        // A number already listed stays listed when a second monitor turns up with it; only the
        // error is shown. A new number is added only if one monitor has it.
        for (int n : found) {
            if (!listed(n)) {
                if (occurs(n) == 1) {
                    ids.push_back(n);
                } else {
                    m_frame.ShowError(ERR_REPEAT_ID);
                }
            } else if (occurs(n) > 1) {
                m_frame.ShowError(ERR_REPEAT_ID);
            }
        }
        // Absent numbers go last: a list of 2, 4 with 4, 7 attached grows to 2, 4, 7 and ends as
        // 4, 7.
        ids.erase(std::remove_if(ids.begin(), ids.end(), [&](int n) { return occurs(n) == 0; }),
                  ids.end());
        m_frame.SetDeviceIds(ids);
        break;
    }
    default:
        break;
    }

    // This follows every mode, so after a removal has dropped the monitor in use, another one
    // still attached can be selected in the same call.
    if (!m_frame.HasDevice() && !found.empty()) {
        m_frame.SelectDevice();
    }
    return static_cast<int>(found.size());
}
