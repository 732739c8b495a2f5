#pragma once
// One open monitor through libusb. Outcomes of the IN pipe, from libusb's transfer result:
// a stall is a broken pipe (ResetPipe clears the halt), a failed transfer is a device error
// (ResetDevice resets the device), a vanished device is a device error whose reset fails,
// and a timeout or cancelled read is "nothing read" unless bytes arrived before it ended,
// which are kept as the packet. Control transfers run asynchronously so that a close can
// cancel one the monitor does not answer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "device/libusb_match.h"
#include "device/usb_backend.h"

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

// Control transfers and OUT writes are bounded too, so that a monitor that stops answering
// turns into a failed request instead of a program that hangs.
constexpr unsigned USB_CONTROL_TIMEOUT_MS = USB_CONTROL_LIMIT_MS;
constexpr unsigned USB_WRITE_TIMEOUT_MS = 5000;

class CLibusbHandle : public IUsbHandle {
public:
    // Takes ownership of an opened handle; the context is kept alive as long as the handle.
    CLibusbHandle(std::shared_ptr<libusb_context> context, libusb_device_handle* handle,
                  const CLibusbMonitorMatch& match);
    CLibusbHandle(const CLibusbHandle&) = delete;
    CLibusbHandle& operator=(const CLibusbHandle&) = delete;
    ~CLibusbHandle() override;

    bool GetDeviceDescriptor(std::uint8_t (&descriptor)[USB_DEVICE_DESCRIPTOR_SIZE]) override;
    bool IsReady() override;
    bool OpenPipes() override;

    bool ControlIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   std::uint8_t* data, std::size_t length, std::size_t* actual) override;
    bool ControlOut(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    const std::uint8_t* data, std::size_t length) override;

    CUsbReadResult ReadPacket(std::uint8_t* buffer, std::size_t size, unsigned timeoutMs) override;
    void CancelRead() override;
    void CancelTransfers() override;
    bool WritePacket(const std::uint8_t* data, std::size_t length) override;

    bool ResetPipe(EUsbPipe pipe) override;
    bool ResetDevice() override;

private:
    // Notes a vanished device: from then on nothing is tried on it and its reset fails.
    void NoteResult(int libusbError);
    // One vendor control transfer, submitted asynchronously so that CancelTransfers can end
    // it; the number of data bytes transferred, or a libusb error. An IN transfer fills
    // in, an OUT transfer sends out.
    int RunControl(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                   std::uint16_t index, std::uint8_t* in, const std::uint8_t* out,
                   std::uint16_t length);
    // Waits for transfer's completion, taking a turn at libusb's events.
    void AwaitTransfer(libusb_transfer* transfer, int& completed);

    std::shared_ptr<libusb_context> m_pContext;
    libusb_device_handle* m_hDevice;
    const CLibusbMonitorMatch m_match;
    bool m_bClaimed = false;
    std::atomic<bool> m_bGone{false};

    std::mutex m_readLock;                      // guards m_pReadTransfer against CancelRead
    libusb_transfer* m_pReadTransfer = nullptr; // the IN transfer in flight, if any
    std::mutex m_controlLock;                   // guards m_controlTransfers the same way
    // The control transfers in flight: usually one, but a caller that gave up waiting for the
    // command lock may run one beside another, and a cancel must reach both.
    std::vector<libusb_transfer*> m_controlTransfers;
};
