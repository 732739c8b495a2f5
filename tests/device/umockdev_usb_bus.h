#pragma once
// An emulated USB bus for the libusb backend's tests: umockdev stands in for sysfs, udev and
// the usbfs device nodes of this process, and each emulated device answers the usbfs
// requests libusb makes by calling an IUsbHandle (any monitor model: a scripted one, the
// simulator). Control setup → ControlIn/ControlOut, bulk IN → ReadPacket (without waiting;
// an unanswered read stays in flight and is asked again at each reap), bulk OUT →
// WritePacket, clear-halt → ResetPipe, device reset → ResetDevice.
//
// The bus must exist before libusb starts (construct it before the backend) and must
// outlive it. The device's answers run on umockdev's own thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/usb_backend.h"

struct _UMockdevTestbed;

struct CEmulatedUsbDevice {
    std::uint16_t vendorId = 0x1234;
    std::uint16_t productId = 0x0105;
    int busNumber = 1;
    int deviceNumber = 2;
    std::string port = "2"; // ports below the root hub, "2" or "1.3"
    std::uint8_t interfaceClass = 0xFF;
    std::uint16_t packetSize = 64;
};

class CUmockdevUsbBus {
public:
    CUmockdevUsbBus();
    CUmockdevUsbBus(const CUmockdevUsbBus&) = delete;
    CUmockdevUsbBus& operator=(const CUmockdevUsbBus&) = delete;
    ~CUmockdevUsbBus();

    // Plugs a device in (with an "add" event); monitor may be null (a device that never
    // answers). Returns its index for the calls below.
    int Add(const CEmulatedUsbDevice& usb, IUsbHandle* monitor);
    // Pulls the cable: transfers in flight fail as "no device", later requests with ENODEV,
    // and udev reports the removal.
    void Unplug(int device);
    // Makes the device node unreadable for this user (the test must also drop its DAC
    // override capability, see CNoFileAccessOverride).
    void DenyAccess(int device);
    // Control requests stay in flight unanswered (a device that stopped answering) until
    // discarded, which fails them.
    void SetControlsUnanswered(int device, bool unanswered);
    // The next discarded IN read ends with these bytes already transferred (a packet that
    // was on its way when the read was cancelled or timed out); otherwise with none.
    void SetDiscardedReadBytes(int device, std::vector<std::uint8_t> bytes);

    // How many usbfs requests reached the device: zero means libusb never opened it.
    int RequestCount(int device) const;
    // "<bus>-<port>", as device paths carry it.
    static std::string Location(const CEmulatedUsbDevice& usb);

    struct CDevice;

private:
    struct _UMockdevTestbed* m_pTestbed;
    std::vector<std::unique_ptr<CDevice>> m_devices;
};

// Drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from this thread's effective set while it
// lives, so that file permissions apply even to root; restores them afterwards.
class CNoFileAccessOverride {
public:
    CNoFileAccessOverride();
    ~CNoFileAccessOverride();

    // False when this thread still overrides file permissions (root whose capabilities
    // could not be changed).
    bool PermissionsApply() const;

private:
    std::uint32_t m_effective[2] = {0, 0};
    bool m_bChanged = false;
};
