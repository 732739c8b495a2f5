#pragma once
// The backend for real monitors, over libusb. Enumeration decides from descriptors the
// system already holds (libusb_match.h) and opens nothing; Open opens only a monitor.
// Hot-plug reports run on a thread of the backend's own, started by SetHotplugCallback and
// joined when the callback is cleared or the backend is destroyed.
#include <atomic>
#include <cstdint>
#include <deque>
#include <libusb.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "device/usb_backend.h"

class CLibusbBackend : public IUsbBackend {
public:
    // vendorId narrows the match to one USB vendor (see usb_vendor_setting.h).
    explicit CLibusbBackend(std::optional<std::uint16_t> vendorId = std::nullopt);
    CLibusbBackend(const CLibusbBackend&) = delete;
    CLibusbBackend& operator=(const CLibusbBackend&) = delete;
    ~CLibusbBackend() override;

    // False when libusb could not start; the backend then finds nothing.
    bool IsAvailable() const { return m_pContext != nullptr; }

    std::vector<CUsbDeviceInfo> Enumerate() override;
    // AccessDenied comes with UsbAccessDeniedText() for the user.
    std::unique_ptr<IUsbHandle> Open(const std::string& path,
                                     EUsbOpenError* error = nullptr) override;
    // Refused (false) from within the callback itself.
    bool SetHotplugCallback(HotplugCallback callback) override;

private:
    // libusb's hot-plug hook; it may run on any thread that handles events, so it only
    // queues the report for the backend's own thread.
    static int OnHotplug(libusb_context* context, libusb_device* device, libusb_hotplug_event event,
                         void* self);
    void StopHotplug();
    void HotplugThread();

    std::shared_ptr<libusb_context> m_pContext;
    const std::optional<std::uint16_t> m_vendorId;

    HotplugCallback m_hotplugCallback; // touched only with the thread stopped, or by it
    int m_nHotplugHandle = 0;
    bool m_bHotplugRegistered = false;
    std::thread m_hotplugThread;
    std::atomic<bool> m_bStopHotplug{false};
    std::mutex m_queueLock;
    std::deque<std::pair<bool, std::string>> m_hotplugQueue;
};
