/*
 * Carries out control requests, packet reads and writes, and resets on one open monitor. Control
 * requests and reads are submitted as asynchronous transfers and then waited for, which lets
 * another thread end them through CancelTransfers or CancelRead; writes block until done or timed
 * out. OpenPipes has to succeed before packets can be read or written, while control requests work
 * without it. Once the device is known to be gone, m_bGone makes later operations fail without
 * touching it.
 */
#include "device/libusb_handle.h"

#include <climits>
#include <cstring>
#include <libusb.h>
#include <vector>

namespace {

// Vendor request to the device: device-to-host 0xC0, host-to-device 0x40.
constexpr std::uint8_t VENDOR_IN = static_cast<std::uint8_t>(LIBUSB_ENDPOINT_IN) |
                                   static_cast<std::uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) |
                                   static_cast<std::uint8_t>(LIBUSB_RECIPIENT_DEVICE);
constexpr std::uint8_t VENDOR_OUT = static_cast<std::uint8_t>(LIBUSB_ENDPOINT_OUT) |
                                    static_cast<std::uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) |
                                    static_cast<std::uint8_t>(LIBUSB_RECIPIENT_DEVICE);

// Serves control and read transfers alike. user_data points to the waiting caller's completed
// variable, which must therefore outlive the transfer.
void LIBUSB_CALL OnReadDone(libusb_transfer* transfer) {
    *static_cast<int*>(transfer->user_data) = 1;
}

// Stores the low byte first whatever the host's byte order: 0x0105 becomes 05 01.
void PutWord(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

// Takes over the device handle, which the destructor closes. The shared context keeps libusb
// running until after that close.
CLibusbHandle::CLibusbHandle(std::shared_ptr<libusb_context> context, libusb_device_handle* handle,
                             const CLibusbMonitorMatch& match)
    : m_pContext(std::move(context)), m_hDevice(handle), m_match(match) {}

CLibusbHandle::~CLibusbHandle() {
    if (m_bClaimed) {
        libusb_release_interface(m_hDevice, 0);
    }
    libusb_close(m_hDevice);
}

// Only the no-device error counts as gone, and nothing here resets the flag; other errors leave
// the handle usable.
void CLibusbHandle::NoteResult(int libusbError) {
    if (libusbError == LIBUSB_ERROR_NO_DEVICE) {
        m_bGone = true;
    }
}

void CLibusbHandle::AwaitTransfer(libusb_transfer* transfer, int& completed) {
    // Completion is delivered by whichever thread handles libusb's events; this one takes
    // its turn like libusb's own synchronous calls do.
    while (!completed) {
        const int rc = libusb_handle_events_completed(m_pContext.get(), &completed);
        if (rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED) {
            // Cancelling only asks. The loop goes on until the completion arrives, because until
            // then libusb still uses the transfer, its buffer and the completed variable.
            libusb_cancel_transfer(transfer);
        }
    }
}

// Returns the number of data bytes moved or a negative libusb error code, as libusb's own calls
// do, so callers can hand the result straight to NoteResult.
int CLibusbHandle::RunControl(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                              std::uint16_t index, std::uint8_t* in, const std::uint8_t* out,
                              std::uint16_t length) {
    // The setup packet and the data share one buffer: for an 8-byte request it is 16 bytes long,
    // with the data starting at offset 8.
    std::vector<std::uint8_t> buffer(LIBUSB_CONTROL_SETUP_SIZE + length);
    libusb_fill_control_setup(buffer.data(), requestType, request, value, index, length);
    if (out != nullptr && length > 0) {
        std::memcpy(buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, out, length);
    }
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) {
        return LIBUSB_ERROR_NO_MEM;
    }
    int completed = 0;
    libusb_fill_control_transfer(transfer, m_hDevice, buffer.data(), OnReadDone, &completed,
                                 USB_CONTROL_TIMEOUT_MS);
    {
        // Submitting and listing happen under one lock, so CancelTransfers cannot slip in between
        // and miss a transfer that is already running.
        std::lock_guard<std::mutex> lock(m_controlLock);
        const int rc = libusb_submit_transfer(transfer);
        if (rc != LIBUSB_SUCCESS) {
            libusb_free_transfer(transfer);
            return rc;
        }
        m_controlTransfers.push_back(transfer);
    }
    AwaitTransfer(transfer, completed);
    {
        std::lock_guard<std::mutex> lock(m_controlLock);
        // Taken off the list before it is freed, so CancelTransfers never meets a freed transfer.
        std::erase(m_controlTransfers, transfer);
    }
    const libusb_transfer_status status = transfer->status;
    const int actual = transfer->actual_length;
    libusb_free_transfer(transfer);
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        // A device may answer with less than was asked; only the bytes that came are copied, and
        // the rest of the caller's buffer keeps its old content.
        if (in != nullptr && actual > 0) {
            std::memcpy(in, buffer.data() + LIBUSB_CONTROL_SETUP_SIZE,
                        static_cast<std::size_t>(actual));
        }
        return actual;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_CANCELLED:
        return LIBUSB_ERROR_INTERRUPTED;
    case LIBUSB_TRANSFER_STALL:
        return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW:
        return LIBUSB_ERROR_OVERFLOW;
    case LIBUSB_TRANSFER_ERROR:
    default:
        return LIBUSB_ERROR_IO;
    }
}

// Reaches only control transfers in flight at this moment; a later request runs normally. It does
// not wait: a cancelled request returns from its own RunControl call.
void CLibusbHandle::CancelTransfers() {
    std::lock_guard<std::mutex> lock(m_controlLock);
    for (libusb_transfer* transfer : m_controlTransfers) {
        libusb_cancel_transfer(transfer);
    }
}

bool CLibusbHandle::GetDeviceDescriptor(std::uint8_t (&descriptor)[USB_DEVICE_DESCRIPTOR_SIZE]) {
    // The system holds the descriptor already; asking the device again gains nothing.
    libusb_device_descriptor desc;
    if (m_bGone || libusb_get_device_descriptor(libusb_get_device(m_hDevice), &desc) != 0) {
        return false;
    }
    // Rebuilds the 18-byte descriptor in wire order. libusb hands out the two-byte fields in host
    // order, so PutWord turns them back to low byte first.
    descriptor[0] = desc.bLength;
    descriptor[1] = desc.bDescriptorType;
    PutWord(descriptor + 2, desc.bcdUSB);
    descriptor[4] = desc.bDeviceClass;
    descriptor[5] = desc.bDeviceSubClass;
    descriptor[6] = desc.bDeviceProtocol;
    descriptor[7] = desc.bMaxPacketSize0;
    PutWord(descriptor + 8, desc.idVendor);
    PutWord(descriptor + 10, desc.idProduct);
    PutWord(descriptor + 12, desc.bcdDevice);
    descriptor[14] = desc.iManufacturer;
    descriptor[15] = desc.iProduct;
    descriptor[16] = desc.iSerialNumber;
    descriptor[17] = desc.bNumConfigurations;
    return true;
}

bool CLibusbHandle::IsReady() {
    if (m_bGone) {
        return false;
    }
    int config = 0;
    const int rc = libusb_get_configuration(m_hDevice, &config);
    NoteResult(rc);
    // Configuration 0 means that the device is not configured, so a successful call alone is not
    // enough.
    return rc == LIBUSB_SUCCESS && config > 0;
}

bool CLibusbHandle::OpenPipes() {
    if (m_bGone) {
        return false;
    }
    if (m_bClaimed) {
        return true;
    }
    // Where a kernel driver has bound the interface, take it over (and give it back on close).
    libusb_set_auto_detach_kernel_driver(m_hDevice, 1);
    // Auto-detach must be switched on before the claim, as it acts during it. Its own result is
    // ignored because not every platform supports it; the claim decides.
    const int rc = libusb_claim_interface(m_hDevice, 0);
    NoteResult(rc);
    m_bClaimed = rc == LIBUSB_SUCCESS;
    return m_bClaimed;
}

bool CLibusbHandle::ControlIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                              std::uint8_t* data, std::size_t length, std::size_t* actual) {
    if (actual) {
        *actual = 0;
    }
    // The length field of a control request has 16 bits; without this check 0x10000 would be cast
    // to 0.
    if (m_bGone || length > 0xFFFF) {
        return false;
    }
    const int rc = RunControl(VENDOR_IN, request, value, index, data, nullptr,
                              static_cast<std::uint16_t>(length));
    NoteResult(rc);
    // A short answer is still a success, so the caller has to compare actual with the length it
    // needs.
    if (rc < 0) {
        return false;
    }
    if (actual) {
        *actual = static_cast<std::size_t>(rc);
    }
    return true;
}

bool CLibusbHandle::ControlOut(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                               const std::uint8_t* data, std::size_t length) {
    if (m_bGone || length > 0xFFFF) {
        return false;
    }
    const int rc = RunControl(VENDOR_OUT, request, value, index, nullptr, data,
                              static_cast<std::uint16_t>(length));
    NoteResult(rc);
    // Unlike ControlIn, a partial transfer is a failure. A request without data succeeds with 0
    // bytes.
    return rc >= 0 && static_cast<std::size_t>(rc) == length;
}

// libusb writes straight into buffer, which must stay valid until this returns. There is room for
// one running read only: a second at the same time would replace m_pReadTransfer, and CancelRead
// could no longer reach the first.
CUsbReadResult CLibusbHandle::ReadPacket(std::uint8_t* buffer, std::size_t size,
                                         unsigned timeoutMs) {
    if (m_bGone) {
        return {EUsbRead::DeviceError, 0};
    }
    if (!m_bClaimed || size == 0 || size > INT_MAX) {
        return {EUsbRead::Nothing, 0};
    }
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) {
        return {EUsbRead::Nothing, 0};
    }
    int completed = 0;
    // A libusb timeout of 0 waits for ever; the reader must always be able to stop.
    libusb_fill_bulk_transfer(transfer, m_hDevice, m_match.inEndpoint, buffer,
                              static_cast<int>(size), OnReadDone, &completed,
                              timeoutMs == 0 ? 1 : timeoutMs);
    {
        // Holding the lock from submit to store means that CancelRead sees either no read or one
        // that can be cancelled.
        std::lock_guard<std::mutex> lock(m_readLock);
        const int rc = libusb_submit_transfer(transfer);
        if (rc != LIBUSB_SUCCESS) {
            libusb_free_transfer(transfer);
            NoteResult(rc);
            return {rc == LIBUSB_ERROR_PIPE ? EUsbRead::BrokenPipe : EUsbRead::DeviceError, 0};
        }
        m_pReadTransfer = transfer;
    }
    AwaitTransfer(transfer, completed);
    {
        std::lock_guard<std::mutex> lock(m_readLock);
        // Cleared before the transfer is freed, so CancelRead cannot use a stale pointer.
        m_pReadTransfer = nullptr;
    }
    const libusb_transfer_status status = transfer->status;
    const std::size_t length = static_cast<std::size_t>(transfer->actual_length);
    libusb_free_transfer(transfer);

    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return {EUsbRead::Data, length};
    case LIBUSB_TRANSFER_TIMED_OUT:
    case LIBUSB_TRANSFER_CANCELLED:
        // Bytes that arrived before the stop are still a packet: keep them.
        return length > 0 ? CUsbReadResult{EUsbRead::Data, length}
                          : CUsbReadResult{EUsbRead::Nothing, 0};
    // A stalled endpoint stays halted until the halt is cleared, which ResetPipe does for the In
    // pipe.
    case LIBUSB_TRANSFER_STALL:
        return {EUsbRead::BrokenPipe, 0};
    case LIBUSB_TRANSFER_NO_DEVICE:
        // Set directly, since this is a transfer status and NoteResult understands only error
        // codes.
        m_bGone = true;
        return {EUsbRead::DeviceError, 0};
    case LIBUSB_TRANSFER_ERROR:
        return {EUsbRead::DeviceError, 0};
    case LIBUSB_TRANSFER_OVERFLOW:
    default:
        // More than one packet's worth: not a packet of this monitor, dropped.
        return {EUsbRead::Nothing, 0};
    }
}

// The request is not remembered: with no read in flight it does nothing, and the next ReadPacket
// runs as usual.
void CLibusbHandle::CancelRead() {
    std::lock_guard<std::mutex> lock(m_readLock);
    if (m_pReadTransfer) {
        libusb_cancel_transfer(m_pReadTransfer);
    }
}

bool CLibusbHandle::WritePacket(const std::uint8_t* data, std::size_t length) {
    if (m_bGone || !m_bClaimed || length > INT_MAX) {
        return false;
    }
    // libusb takes a non-const buffer for both directions, hence the copy of the caller's const
    // data.
    std::vector<std::uint8_t> copy(data, data + length);
    int written = 0;
    const int rc = libusb_bulk_transfer(m_hDevice, m_match.outEndpoint, copy.data(),
                                        static_cast<int>(length), &written, USB_WRITE_TIMEOUT_MS);
    NoteResult(rc);
    // A timeout or short write gives false although part of the packet may already have gone out.
    // Neither cancel method reaches this call; only its timeout bounds it.
    return rc == LIBUSB_SUCCESS && static_cast<std::size_t>(written) == length;
}

bool CLibusbHandle::ResetPipe(EUsbPipe pipe) {
    if (m_bGone) {
        return false;
    }
    const int rc = libusb_clear_halt(m_hDevice, pipe == EUsbPipe::In ? m_match.inEndpoint
                                                                     : m_match.outEndpoint);
    NoteResult(rc);
    return rc == LIBUSB_SUCCESS;
}

bool CLibusbHandle::ResetDevice() {
    if (m_bGone) {
        return false;
    }
    const int rc = libusb_reset_device(m_hDevice);
    // NoteResult does not treat this code as gone, so it is handled here. The handle is dead even
    // if the device came back; it has to be opened anew.
    if (rc == LIBUSB_ERROR_NOT_FOUND) {
        // The device left the bus during the reset (or came back as a new device).
        m_bGone = true;
    }
    NoteResult(rc);
    return rc == LIBUSB_SUCCESS;
}
