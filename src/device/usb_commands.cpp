#include <chrono>
#include <cstring>
#include <thread>

#include "device/usb_device.h"
#include "platform/debug_log.h"

namespace {

// Takes the command lock for one request. A lock that is not given back in time (a transfer
// hanging in the other thread) delays the caller by the wait and no more; the lock is
// given back in any case. A request of the user-interface thread (pollHolder given) finds
// the lock only ever held by the status poll: when that poll hangs, it is cancelled (and
// tried again by its thread) rather than waited for, so the window is not held up.
class CCmdLock {
public:
    CCmdLock(CEvent& lock, CUsbDevice* pollHolder) : m_lock(lock) {
        if (pollHolder == nullptr) {
            m_lock.Wait(USB_CMD_LOCK_WAIT_MS);
            return;
        }
        if (m_lock.Wait(USB_CMD_LOCK_CANCEL_MS) == WAIT_OBJECT_0) {
            return;
        }
        // Repeated: a cancel that lands before the poll's transfer begins is missed by it.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(USB_CMD_LOCK_WAIT_MS - USB_CMD_LOCK_CANCEL_MS);
        do {
            pollHolder->cancelTransfers();
        } while (m_lock.Wait(1) != WAIT_OBJECT_0 && std::chrono::steady_clock::now() < until);
    }
    ~CCmdLock() { m_lock.Set(); }
    CCmdLock(const CCmdLock&) = delete;
    CCmdLock& operator=(const CCmdLock&) = delete;

private:
    CEvent& m_lock;
};

// The line every sendCMD writes: the monitor's own mode commands by name, others by number.
void LogCommand(int code, const char* outcome) {
    if (code >= CR_MENU_USB && code <= CR_RESTARTVIEW) {
        CDebugLog::Write('N', 'P', "Pc->sendCMD: %s%s", CommandName(code), outcome);
    } else {
        CDebugLog::Write('N', 'P', "Pc->sendCMD: %d%s", code, outcome);
    }
}

} // namespace

bool CUsbDevice::lockedTransfer(EUsbDirection direction, std::uint8_t request, std::uint16_t value,
                                std::uint8_t* data, std::size_t length, bool checkInside) {
    // The status thread makes only the status poll; every other request is the window's.
    CCmdLock lock(m_hCmdLock, request == REQ_GET_STATUS ? nullptr : this);
    if (checkInside && checkReady() != USB_READY) {
        return false;
    }
    return controlTransfer(direction, request, value, 0, data, length);
}

bool CUsbDevice::sendCMD(int code) {
    if (checkReady() != USB_READY) {
        return false;
    }
    bool ok = lockedTransfer(EUsbDirection::Out, REQ_SEND_CMD, static_cast<std::uint16_t>(code),
                             nullptr, 0, false);
    LogCommand(code, "");
    return ok;
}

bool CUsbDevice::sendLinkBeforeClose() {
    if (checkReady() != USB_READY) {
        return false;
    }
    // Only a request that hangs holds the lock this long; waiting the full lock time behind
    // it, and then its transfer limit, would hold the close for seconds.
    if (m_hCmdLock.Wait(USB_CLOSE_LOCK_WAIT_MS) != WAIT_OBJECT_0) {
        LogCommand(CMD_LINK, " not sent, a request under way holds the command lock");
        return false;
    }
    CEvent answered(true, false);
    bool cancelled = false;
    std::thread watch([&] {
        if (answered.Wait(USB_CLOSE_ANSWER_WAIT_MS) == WAIT_OBJECT_0) {
            return;
        }
        cancelled = true;
        // Repeated: a cancel that lands before the transfer begins is missed by it.
        do {
            cancelTransfers();
        } while (answered.Wait(1) != WAIT_OBJECT_0);
    });
    const bool ok = controlTransfer(EUsbDirection::Out, REQ_SEND_CMD, CMD_LINK, 0, nullptr, 0);
    answered.Set();
    watch.join();
    m_hCmdLock.Set();
    LogCommand(CMD_LINK, cancelled ? " cancelled, the monitor did not answer" : "");
    return ok;
}

bool CUsbDevice::setMenu(const MenuSettings& settings) {
    std::uint8_t record[DEVICE_MENU_SIZE] = {};
    EncodeDeviceMenu(MenuToDevice(settings), record);
    return lockedTransfer(EUsbDirection::Out, REQ_SET_MENU, 0, record, sizeof record, true);
}

int CUsbDevice::getState() {
    std::uint8_t state[1] = {};
    if (!lockedTransfer(EUsbDirection::In, REQ_GET_STATE, 0, state, sizeof state, true)) {
        return DEV_STATE_UNREAD;
    }
    return DecodeDeviceState(state[0]);
}

bool CUsbDevice::getTime(DeviceClock& clock, bool* invalid) {
    if (invalid != nullptr) {
        *invalid = false;
    }
    std::uint8_t record[DEVICE_CLOCK_SIZE] = {};
    if (!lockedTransfer(EUsbDirection::In, REQ_GET_TIME, 0, record, sizeof record, false)) {
        return false;
    }
    // A record that is no valid date and time is reported as not read.
    if (!DecodeClockBcd(record, clock)) {
        if (invalid != nullptr) {
            *invalid = true;
        }
        return false;
    }
    return true;
}

void CUsbDevice::setTime(const std::uint8_t (&bytes)[DEVICE_CLOCK_SIZE]) {
    if (checkReady() != USB_READY) {
        return;
    }
    std::uint8_t record[DEVICE_CLOCK_SIZE];
    std::memcpy(record, bytes, sizeof record);
    lockedTransfer(EUsbDirection::Out, REQ_SET_TIME, 0, record, sizeof record, false);
}

bool CUsbDevice::getMenu(MenuSettings& settings) {
    if (checkReady() != USB_READY) {
        return false;
    }
    std::uint8_t record[DEVICE_MENU_SIZE] = {};
    bool ok = lockedTransfer(EUsbDirection::In, REQ_GET_MENU, 0, record, sizeof record, false);
    if (ok) {
        settings = MenuFromDevice(DecodeDeviceMenu(record));
    }
    CDebugLog::Write('N', 'P', "Pc->getMenu");
    return ok;
}

bool CUsbDevice::getAnimalInfo() {
    std::uint8_t request[ANIMAL_REQUEST_SIZE] = {};
    bool ok = lockedTransfer(EUsbDirection::Out, REQ_GET_ANIMAL, 0, request, sizeof request, false);
    CDebugLog::Write('N', 'P', "Pc->getAnimalInfo");
    return ok;
}

bool CUsbDevice::sendAnimalInfo(const std::uint8_t (&packet)[PACKET_SIZE]) {
    bool ok = writePipe(packet, PACKET_SIZE);
    CDebugLog::Write('N', 'P', "Pc->sendAnimalInfo");
    return ok;
}

void CUsbDevice::getDeviceVer() {
    if (checkReady() != USB_READY) {
        return;
    }
    lockedTransfer(EUsbDirection::Out, REQ_GET_VERSION, 0, nullptr, 0, false);
    CDebugLog::Write('N', 'P', "Pc->getDeviceVer");
}

void CUsbDevice::sendPcVer(const std::string& text) {
    std::uint8_t packet[PACKET_SIZE];
    EncodeVersionPacket(PKT_PC_VER, text, packet);
    writePipe(packet, PACKET_SIZE);
    // The packet itself is the logged text, its type byte first; it need not end in a zero.
    CDebugLog::Write('N', 'P', "Pc->sendPcVer:%.*s",
                     static_cast<int>(strnlen(reinterpret_cast<const char*>(packet), PACKET_SIZE)),
                     reinterpret_cast<const char*>(packet));
}

bool CUsbDevice::setHeater(bool setOn, std::int16_t tenths) {
    std::uint8_t request[HEATER_REQUEST_SIZE] = {};
    EncodeHeaterRequest(setOn, tenths, request);
    return lockedTransfer(EUsbDirection::Out, REQ_SET_HEATER, 0, request, sizeof request, false);
}

bool CUsbDevice::getStatus(std::uint8_t (&record)[DEVICE_STATUS_SIZE]) {
    if (deviceSlot() < 0) {
        return false;
    }
    std::uint8_t wire[DEVICE_STATUS_SIZE] = {};
    if (!lockedTransfer(EUsbDirection::In, REQ_GET_STATUS, 0, wire, sizeof wire, false)) {
        return false;
    }
    StatusRecordFromWire(wire, record);
    return true;
}
