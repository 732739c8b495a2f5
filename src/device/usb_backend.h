#pragma once
// What the transport needs of the USB driver, as one interface: enumerate the monitors
// that are present, open one, and on the open monitor the descriptor read, the ready check,
// vendor control transfers, the bulk pipes with their resets, and a device reset. The
// libusb backend and the simulated monitor implement it.
//
// Device paths have the shape "usb#vid_VVVV&pid_PPPP#<location>" (lower-case hex).
// Threads: ReadPacket is called by one reader thread only; control transfers come from the
// user-interface and status threads, serialised by the caller; CancelRead and
// CancelTransfers may be called from any thread. A handle is destroyed only after every thread
// using it has stopped.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct CUsbDeviceInfo {
    std::string path;
    std::uint16_t productId = 0;
};

enum class EUsbRead {
    Data,        // length bytes were read
    Nothing,     // no packet within the wait (or the read was cancelled): try again
    BrokenPipe,  // the IN pipe stalled: reset the pipe
    DeviceError, // the device failed the transfer: reset the device
};

struct CUsbReadResult {
    EUsbRead outcome = EUsbRead::Nothing;
    std::size_t length = 0;
};

enum class EUsbPipe { In = 0, Out = 1 };

enum class EUsbOpenError {
    None,
    NotFound,     // no such device (any more)
    AccessDenied, // present, but this user may not open it
    Other,
};

constexpr std::size_t USB_PACKET_SIZE = 64;
// A control transfer the monitor does not answer fails after this long (the transfer
// limit every backend keeps).
constexpr unsigned USB_CONTROL_LIMIT_MS = 5000;
constexpr std::size_t USB_DEVICE_DESCRIPTOR_SIZE = 18;

class IUsbHandle {
public:
    virtual ~IUsbHandle() = default;

    // The 18-byte standard device descriptor.
    virtual bool GetDeviceDescriptor(std::uint8_t (&descriptor)[USB_DEVICE_DESCRIPTOR_SIZE]) = 0;
    // Present and configured.
    virtual bool IsReady() = 0;
    // Opens the bulk IN ("pipe 0") and OUT ("pipe 1") pipes of interface 0.
    virtual bool OpenPipes() = 0;

    // Vendor requests to the device (wIndex is 0 for this monitor). IN fills up to length
    // bytes of data and reports how many arrived in *actual when given.
    virtual bool ControlIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                           std::uint8_t* data, std::size_t length,
                           std::size_t* actual = nullptr) = 0;
    virtual bool ControlOut(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            const std::uint8_t* data, std::size_t length) = 0;

    // One IN packet of up to size (64) bytes, waiting at most timeoutMs for it.
    virtual CUsbReadResult ReadPacket(std::uint8_t* buffer, std::size_t size,
                                      unsigned timeoutMs) = 0;
    // Makes a pending ReadPacket return Nothing promptly.
    virtual void CancelRead() = 0;
    // Makes the control transfer under way, if any, fail promptly (a close must not wait out
    // the transfer limit of a monitor that stopped answering).
    virtual void CancelTransfers() = 0;
    // One OUT packet, written whole.
    virtual bool WritePacket(const std::uint8_t* data, std::size_t length) = 0;

    virtual bool ResetPipe(EUsbPipe pipe) = 0;
    virtual bool ResetDevice() = 0;
};

class IUsbBackend {
public:
    virtual ~IUsbBackend() = default;

    virtual std::vector<CUsbDeviceInfo> Enumerate() = 0;
    // Null when the device cannot be opened; *error says why when given.
    virtual std::unique_ptr<IUsbHandle> Open(const std::string& path,
                                             EUsbOpenError* error = nullptr) = 0;

    // Arrival (true) or removal (false) of a monitor's path, called on a thread of the
    // backend's own. An empty callback stops the reports; once SetHotplugCallback returns,
    // the previous callback is not running and will not be called again.
    using HotplugCallback = std::function<void(bool arrived, const std::string& path)>;
    virtual bool SetHotplugCallback(HotplugCallback callback) = 0;
};

// "usb#vid_VVVV&pid_PPPP#<location>", lower-case hex.
std::string MakeUsbDevicePath(std::uint16_t vendorId, std::uint16_t productId,
                              const std::string& location);
