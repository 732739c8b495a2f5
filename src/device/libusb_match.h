#pragma once
// Which libusb devices are NX-7B monitors, decided from the descriptors the system already
// holds, so that no other device is ever opened: product ID 0x0100-0x010F (0x100 plus the
// device number), the vendor ID when one is configured, and interface 0 vendor-specific with
// one bulk IN and one bulk OUT endpoint of 64 bytes.
#include <cstdint>
#include <optional>
#include <string>

#include "device/usb_backend.h"

struct libusb_device;

constexpr std::uint16_t USB_MONITOR_PID_FIRST = 0x0100;
constexpr std::uint16_t USB_MONITOR_PID_LAST = 0x010F;

struct CLibusbMonitorMatch {
    CUsbDeviceInfo info; // path and product ID
    std::uint16_t vendorId = 0;
    std::uint8_t inEndpoint = 0x81;  // "pipe 0"
    std::uint8_t outEndpoint = 0x01; // "pipe 1"
};

inline bool IsMonitorProductId(std::uint16_t productId) {
    return productId >= USB_MONITOR_PID_FIRST && productId <= USB_MONITOR_PID_LAST;
}

// The device's place on the bus, "<bus>-<port>[.<port>...]": stable across a replug into
// the same socket, unlike the device address.
std::string LibusbLocation(libusb_device* device);

// True and *match filled when the device is a monitor (and of the vendor, when given).
bool LibusbMatchMonitor(libusb_device* device, std::optional<std::uint16_t> vendorId,
                        CLibusbMonitorMatch* match);
