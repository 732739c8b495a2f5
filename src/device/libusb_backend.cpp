/*
 * Finds and opens monitors through libusb and reports their coming and going. Enumerate and Open
 * both walk a fresh device list and let LibusbMatchMonitor decide what counts as a monitor. For
 * hot-plug, libusb's hook puts matches in a locked queue, and a thread of this class takes them
 * out and calls the callback. StopHotplug undoes all of that and runs before a new callback is set
 * as well as on destruction.
 */
#include "device/libusb_backend.h"

#include <algorithm>
#include <cctype>
#include <libusb.h>

#include "device/libusb_handle.h"
#include "device/libusb_match.h"

namespace {

// How long the hot-plug thread waits for events before it looks at its stop flag again.
constexpr long HOTPLUG_POLL_US = 100000;

// The deleter ends libusb when the last owner lets go. Opened handles share this pointer, so the
// context stays up for them even if the backend is destroyed first.
std::shared_ptr<libusb_context> StartLibusb() {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) {
        return nullptr;
    }
    return std::shared_ptr<libusb_context>(context, [](libusb_context* c) { libusb_exit(c); });
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

CLibusbBackend::CLibusbBackend(std::optional<std::uint16_t> vendorId)
    : m_pContext(StartLibusb()), m_vendorId(vendorId) {}

CLibusbBackend::~CLibusbBackend() {
    StopHotplug();
}

std::vector<CUsbDeviceInfo> CLibusbBackend::Enumerate() {
    std::vector<CUsbDeviceInfo> found;
    if (!m_pContext) {
        return found;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_pContext.get(), &list);
    // On failure count is negative: the loop does not run and there is no list to free.
    for (ssize_t i = 0; i < count; ++i) {
        CLibusbMonitorMatch match;
        if (LibusbMatchMonitor(list[i], m_vendorId, &match)) {
            found.push_back(match.info);
        }
    }
    if (count >= 0) {
        libusb_free_device_list(list, 1);
    }
    return found;
}

// error may be null; the result then goes to a local. NotFound stands from the start, so it
// remains the answer when no device matches or the list cannot be read.
std::unique_ptr<IUsbHandle> CLibusbBackend::Open(const std::string& path, EUsbOpenError* error) {
    EUsbOpenError dummy;
    EUsbOpenError& why = error ? *error : dummy;
    why = EUsbOpenError::NotFound;
    if (!m_pContext) {
        why = EUsbOpenError::Other;
        return nullptr;
    }
    // Only the caller's path is lowered here, so the comparison relies on LibusbMatchMonitor
    // giving its paths in lower case.
    const std::string wanted = Lower(path);
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_pContext.get(), &list);
    std::unique_ptr<IUsbHandle> opened;
    for (ssize_t i = 0; i < count; ++i) {
        CLibusbMonitorMatch match;
        if (!LibusbMatchMonitor(list[i], m_vendorId, &match) || match.info.path != wanted) {
            continue;
        }
        libusb_device_handle* handle = nullptr;
        const int rc = libusb_open(list[i], &handle);
        if (rc == LIBUSB_SUCCESS) {
            opened = std::make_unique<CLibusbHandle>(m_pContext, handle, match);
            why = EUsbOpenError::None;
        } else if (rc == LIBUSB_ERROR_ACCESS) {
            why = EUsbOpenError::AccessDenied;
        } else if (rc == LIBUSB_ERROR_NO_DEVICE || rc == LIBUSB_ERROR_NOT_FOUND) {
            why = EUsbOpenError::NotFound;
        } else {
            why = EUsbOpenError::Other;
        }
        // The first match settles the result, even if it could not be opened.
        break;
    }
    if (count >= 0) {
        // Freeing the list drops its device references; an opened handle holds one of its own, so
        // its device survives this.
        libusb_free_device_list(list, 1);
    }
    return opened;
}

bool CLibusbBackend::SetHotplugCallback(HotplugCallback callback) {
    if (m_hotplugThread.joinable() && std::this_thread::get_id() == m_hotplugThread.get_id()) {
        return false; // from within the callback: the thread cannot join itself
    }
    // The old callback goes first whatever follows, so a failed registration leaves none in place.
    // An empty callback means just this stop.
    StopHotplug();
    if (!callback) {
        return true;
    }
    if (!m_pContext || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        return false;
    }
    // Only changes from now on: the monitors present already are found by Enumerate.
    const int rc = libusb_hotplug_register_callback(
        m_pContext.get(),
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                          LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        static_cast<libusb_hotplug_flag>(0),
        m_vendorId ? static_cast<int>(*m_vendorId) : LIBUSB_HOTPLUG_MATCH_ANY,
        LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &CLibusbBackend::OnHotplug, this,
        &m_nHotplugHandle);
    if (rc != LIBUSB_SUCCESS) {
        return false;
    }
    m_bHotplugRegistered = true;
    // The hook is already live here but only queues, so a report that arrives before the thread
    // starts waits in the queue and is not lost.
    m_hotplugCallback = std::move(callback);
    m_bStopHotplug = false;
    m_hotplugThread = std::thread(&CLibusbBackend::HotplugThread, this);
    return true;
}

// The order matters: the thread is joined, then the hook is removed, and only then are the
// callback and the queue cleared. The join waits for a callback in progress, so the caller must
// hold no lock which that callback needs. If nothing was started, no libusb call is made.
void CLibusbBackend::StopHotplug() {
    if (m_hotplugThread.joinable()) {
        m_bStopHotplug = true;
        // Wakes the thread from its wait for events, so that the join need not sit out the rest of
        // the poll time.
        libusb_interrupt_event_handler(m_pContext.get());
        m_hotplugThread.join();
    }
    if (m_bHotplugRegistered) {
        libusb_hotplug_deregister_callback(m_pContext.get(), m_nHotplugHandle);
        m_bHotplugRegistered = false;
        // Deregistering does not wait for OnHotplug running on another thread that handles
        // events (a reader or a control transfer of a handle, which may outlive this
        // backend). Hooks run under libusb's event lock, so taking it once waits that one
        // out; later dispatches skip the deregistered hook.
        libusb_lock_events(m_pContext.get());
        libusb_unlock_events(m_pContext.get());
    }
    m_hotplugCallback = nullptr;
    std::lock_guard<std::mutex> lock(m_queueLock);
    // Reports not yet delivered are dropped here, so a later callback does not receive them.
    m_hotplugQueue.clear();
}

int CLibusbBackend::OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                              void* self) {
    auto* backend = static_cast<CLibusbBackend*>(self);
    // The descriptors stay readable after a removal, so both directions match alike.
    CLibusbMonitorMatch match;
    if (LibusbMatchMonitor(device, backend->m_vendorId, &match)) {
        std::lock_guard<std::mutex> lock(backend->m_queueLock);
        backend->m_hotplugQueue.emplace_back(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED,
                                             match.info.path);
    }
    return 0; // stay registered
}

void CLibusbBackend::HotplugThread() {
    while (!m_bStopHotplug) {
        timeval wait{0, HOTPLUG_POLL_US};
        // Another thread may handle the event and fill the queue, so the queue is looked at after
        // every wait, which lasts at most about 0.1 s.
        libusb_handle_events_timeout_completed(m_pContext.get(), &wait, nullptr);
        for (;;) {
            std::pair<bool, std::string> report;
            {
                std::lock_guard<std::mutex> lock(m_queueLock);
                // Checking the stop flag for each report lets a stop take effect after the current
                // callback, even with more reports queued.
                if (m_hotplugQueue.empty() || m_bStopHotplug) {
                    break;
                }
                report = std::move(m_hotplugQueue.front());
                m_hotplugQueue.pop_front();
            }
            // Called without m_queueLock, so the hook can go on queuing while the callback runs.
            m_hotplugCallback(report.first, report.second);
        }
    }
}
