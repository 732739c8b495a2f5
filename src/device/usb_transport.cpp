#include <chrono>
#include <mutex>
#include <thread>

#include "device/usb_device.h"
#include "platform/debug_log.h"

namespace {

// idProduct, descriptor bytes 10-11, little-endian.
std::uint16_t ProductOf(const std::uint8_t (&d)[USB_DEVICE_DESCRIPTOR_SIZE]) {
    return static_cast<std::uint16_t>(d[10] | (d[11] << 8));
}

} // namespace

CUsbDevice::CUsbDevice(IUsbBackend& backend, IRequestClock* clock)
    : m_backend(backend), m_spacing(clock) {}

CUsbDevice::~CUsbDevice() {
    std::unique_lock<std::shared_mutex> use(m_useLock);
    m_hInPip = 0;
    m_hOutPip = 0;
    m_nSlot = -1;
    m_table.CloseAll();
}

int CUsbDevice::findDevice(std::uint16_t productId) {
    for (const CUsbDeviceInfo& info : m_backend.Enumerate()) {
        EUsbOpenError error = EUsbOpenError::None;
        std::unique_ptr<IUsbHandle> handle = m_backend.Open(info.path, &error);
        if (!handle) {
            if (error == EUsbOpenError::AccessDenied && info.productId == productId) {
                m_eOpenError = error;
            }
            continue;
        }
        std::uint8_t descriptor[USB_DEVICE_DESCRIPTOR_SIZE] = {};
        if (handle->GetDeviceDescriptor(descriptor) && ProductOf(descriptor) == productId) {
            int slot = m_table.Add(info.path, std::move(handle));
            if (slot >= 0) {
                return slot;
            }
        }
        // Not ours (or no room to keep it): the handle closes here.
    }
    return -1;
}

bool CUsbDevice::openDevice(std::uint16_t productId) {
    std::unique_lock<std::shared_mutex> use(m_useLock);
    m_nOpenStatus = USB_OPEN_OK;
    m_eOpenError = EUsbOpenError::None;
    if (m_nSlot < 0) {
        m_nSlot = findDevice(productId);
    }
    if (m_nSlot < 0) {
        m_nOpenStatus = USB_OPEN_NOT_FOUND;
        return false;
    }
    if (checkReadyLocked() != USB_READY) {
        m_nOpenStatus = USB_OPEN_NOT_READY;
        return false;
    }
    IUsbHandle* h = handleLocked();
    if (!h->OpenPipes()) {
        m_nOpenStatus = USB_OPEN_NO_PIPE;
        return false;
    }
    // Pipe "handles" are only names for the log: the slot's handle carries both pipes.
    m_hInPip = 0x100u + static_cast<std::uint32_t>(m_nSlot) * 2u;
    m_hOutPip = m_hInPip + 1u;
    h->ResetPipe(EUsbPipe::In);
    h->ResetPipe(EUsbPipe::Out);
    CDebugLog::Write('N', 'P', "ResetPipe: initialize m_hInPip:0x%Xd", m_hInPip);
    return true;
}

IUsbHandle* CUsbDevice::handleLocked() const {
    return m_table.Handle(m_nSlot);
}

int CUsbDevice::checkReadyLocked() {
    IUsbHandle* h = handleLocked();
    if (h == nullptr) {
        return USB_NO_SLOT;
    }
    return h->IsReady() ? USB_READY : USB_NOT_READY;
}

int CUsbDevice::checkReady() {
    std::shared_lock<std::shared_mutex> use(m_useLock);
    return checkReadyLocked();
}

int CUsbDevice::deviceSlot() const {
    std::shared_lock<std::shared_mutex> use(m_useLock);
    return m_nSlot;
}

bool CUsbDevice::controlTransfer(EUsbDirection direction, std::uint8_t request, std::uint16_t value,
                                 std::uint16_t index, std::uint8_t* data, std::size_t length) {
    if (m_bClosing.load()) {
        return false;
    }
    // Waits out what is left of the spacing after the last request; a close that began
    // meanwhile wins.
    CSpacedRequest spaced(m_spacing, EUsbRequest::Control);
    if (m_bClosing.load()) {
        return false;
    }
    bool ok = false;
    {
        std::shared_lock<std::shared_mutex> use(m_useLock);
        IUsbHandle* h = handleLocked();
        if (h != nullptr && direction == EUsbDirection::In) {
            std::size_t actual = 0;
            ok = h->ControlIn(request, value, index, data, length, &actual);
            if (ok && actual != length) {
                // The missing bytes would read as zeros, taken for the monitor's values
                // (PRESS 0, TYPE 0) and perhaps sent back to it: a short record is no record.
                const char* name = RequestName(request);
                CDebugLog::Write('N', 'P', "Pc->%s: short record, %zu of %zu bytes",
                                 name ? name : "request", actual, length);
                ok = false;
            }
        } else if (h != nullptr) {
            ok = h->ControlOut(request, value, index, data, length);
        }
    }
    return ok;
}

bool CUsbDevice::writePipe(const std::uint8_t* data, std::size_t length) {
    CSpacedRequest spaced(m_spacing, EUsbRequest::Write);
    std::shared_lock<std::shared_mutex> use(m_useLock);
    IUsbHandle* h = handleLocked();
    if (h == nullptr || m_hOutPip == 0) {
        return false;
    }
    return h->WritePacket(data, length);
}

int CUsbDevice::readPacket(std::uint8_t* buffer, std::size_t size, std::size_t* bytesRead) {
    *bytesRead = 0;
    if (m_bClosing.load()) {
        return USB_READ_NOTHING;
    }
    std::shared_lock<std::shared_mutex> use(m_useLock);
    IUsbHandle* h = handleLocked();
    if (h == nullptr || m_hInPip == 0) {
        return USB_READ_NOTHING;
    }
    CUsbReadResult r = h->ReadPacket(buffer, size, USB_READ_WAIT_MS);
    switch (r.outcome) {
    case EUsbRead::Data:
        *bytesRead = r.length > size ? size : r.length;
        return USB_READ_DATA;
    case EUsbRead::Nothing:
        return USB_READ_NOTHING;
    case EUsbRead::BrokenPipe:
        h->ResetPipe(EUsbPipe::In);
        CDebugLog::Write('N', 'P', "ResetInPipe: ERROR_BROKEN_PIPE m_hInPip:0x%Xd", m_hInPip);
        return USB_READ_NOTHING;
    case EUsbRead::DeviceError:
        CDebugLog::Write('N', 'P', "ResetDevice: ERROR_IO_DEVICE m_hInPip:0x%Xd", m_hInPip);
        return h->ResetDevice() ? USB_READ_NOTHING : USB_READ_LOST;
    }
    return USB_READ_NOTHING;
}

void CUsbDevice::cancelRead() {
    std::shared_lock<std::shared_mutex> use(m_useLock);
    if (IUsbHandle* h = handleLocked()) {
        h->CancelRead();
    }
}

void CUsbDevice::cancelTransfers() {
    std::shared_lock<std::shared_mutex> use(m_useLock);
    if (IUsbHandle* h = handleLocked()) {
        h->CancelTransfers();
    }
}

void CUsbDevice::closeDevice() {
    // New reads and control transfers return at once and those under way are cancelled, so
    // that the exclusive lock below waits neither for a read's wait nor for a monitor that
    // stopped answering a request. A cancel that lands just before a transfer begins is
    // missed by it, so it is repeated until the lock is ours.
    m_bClosing.store(true);
    {
        std::unique_lock<std::shared_mutex> use(m_useLock, std::defer_lock);
        for (;;) {
            cancelRead();
            cancelTransfers();
            if (use.try_lock()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_table.Remove(m_nSlot);
        m_nSlot = -1;
        m_hInPip = 0;
        m_hOutPip = 0;
    }
    m_bClosing.store(false);
    CDebugLog::Write('N', 'P', "Usb->close!");
}
