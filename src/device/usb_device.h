#pragma once
// CUsbDevice, the link to one monitor. The transport half (usb_transport.cpp) finds the
// monitor by its product ID among the attached ones, keeps the device table, opens the two
// bulk pipes, makes control transfers and OUT packet writes kept apart in time
// (request_spacing.h), reads IN packets with recovery. The command half (usb_commands.cpp) is one operation per request the
// program makes of the monitor, with its lock, its check, its result and its log line.
//
// Threads: the user-interface thread opens, closes and makes every request except the
// status poll; the status thread makes only getStatus; the reader thread only readPacket.
// closeDevice may run while the other threads still use the object: it cancels a pending
// read and a control transfer under way, and waits for them to end before it lets the
// handle go. The object itself is
// destroyed only after the reader and status threads have been joined.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>

#include "device/control_records.h"
#include "device/device_table.h"
#include "device/packets.h"
#include "device/request_spacing.h"
#include "device/usb_backend.h"
#include "platform/events.h"

// Open status.
constexpr int USB_OPEN_OK = 0;
constexpr int USB_OPEN_NOT_FOUND = 1; // no monitor with that number
constexpr int USB_OPEN_NOT_READY = 2;
constexpr int USB_OPEN_NO_PIPE = 3; // a pipe failed to open

// Reachability check.
constexpr int USB_READY = 0;
constexpr int USB_NO_SLOT = 1;
constexpr int USB_NOT_READY = 2;

// readPacket results.
constexpr int USB_READ_DATA = 1;
constexpr int USB_READ_NOTHING = 0;
constexpr int USB_READ_LOST = -1;

// Product ID of device number n (0-15).
constexpr std::uint16_t USB_PRODUCT_BASE = 0x100;

// How long one read waits for a packet before the reader looks at its stop event again.
constexpr unsigned USB_READ_WAIT_MS = 100;
// How long a request waits for the command lock before it goes ahead without it.
constexpr std::uint32_t USB_CMD_LOCK_WAIT_MS = 2000;
// How long a request of the user-interface thread waits for a status poll that holds the
// command lock before it cancels that poll's transfer.
constexpr std::uint32_t USB_CMD_LOCK_CANCEL_MS = 20;
// The link command of a close: how long it waits for the command lock (a status poll takes
// a few milliseconds) and for the monitor's answer before it gives up, so that a monitor
// that stopped answering never holds the close.
constexpr std::uint32_t USB_CLOSE_LOCK_WAIT_MS = 200;
constexpr std::uint32_t USB_CLOSE_ANSWER_WAIT_MS = 300;

enum class EUsbDirection { In, Out };

class CUsbDevice {
public:
    // clock: the time the requests are spaced in; null for the steady clock.
    explicit CUsbDevice(IUsbBackend& backend, IRequestClock* clock = nullptr);
    CUsbDevice(const CUsbDevice&) = delete;
    CUsbDevice& operator=(const CUsbDevice&) = delete;
    virtual ~CUsbDevice();

    // ---- transport ----
    // productId = 0x100 + device number. False with the reason in openStatus().
    bool openDevice(std::uint16_t productId);
    int openStatus() const { return m_nOpenStatus; }
    // Why the last open found nothing when a monitor was there but could not be opened
    // (for example no permission); None otherwise.
    EUsbOpenError lastOpenError() const { return m_eOpenError; }
    int checkReady();
    bool controlTransfer(EUsbDirection direction, std::uint8_t request, std::uint16_t value,
                         std::uint16_t index, std::uint8_t* data, std::size_t length);
    bool writePipe(const std::uint8_t* data, std::size_t length);
    // Reader thread only. USB_READ_DATA with *bytesRead bytes, USB_READ_NOTHING (try
    // again), USB_READ_LOST (the device failed and would not reset).
    int readPacket(std::uint8_t* buffer, std::size_t size, std::size_t* bytesRead);
    // Makes a pending readPacket return promptly; any thread.
    void cancelRead();
    // Makes a control transfer under way fail promptly; any thread.
    void cancelTransfers();
    void closeDevice();

    int deviceSlot() const;
    int usedSlots() const { return m_table.UsedSlots(); }

    // ---- commands ----
    // Each request waits at most 2000 ms for the command lock and then goes ahead; one of the
    // user-interface thread cancels a status poll that holds the lock longer than
    // USB_CMD_LOCK_CANCEL_MS instead. Those with a reachability check stop before the
    // transfer (and write no log line) when the monitor is not ready.
    bool sendCMD(int code);
    bool setMenu(const MenuSettings& settings);
    // The state byte (signed); 0 when it could not be read.
    int getState();
    // The clock is written only when it was read and holds a valid date and time. *invalid
    // (when given) tells a record that came but held none from a read that failed.
    bool getTime(DeviceClock& clock, bool* invalid = nullptr);
    // The eight bytes as the monitor takes them (EncodeClockSet).
    void setTime(const std::uint8_t (&bytes)[DEVICE_CLOCK_SIZE]);
    // The settings are written only when they were read.
    bool getMenu(MenuSettings& settings);
    // Asks for a PKT_ANIMAL on the IN pipe.
    bool getAnimalInfo();
    bool sendAnimalInfo(const std::uint8_t (&packet)[PACKET_SIZE]);
    // Asks for a PKT_DEV_VER on the IN pipe.
    void getDeviceVer();
    // text: the PC version, at most 63 characters are sent.
    void sendPcVer(const std::string& text);
    // setOn true enables the heater; tenths is the set point or HEATER_OFF.
    bool setHeater(bool setOn, std::int16_t tenths);
    // The 7-byte status record (StatusRecordFromWire); written only when it was read.
    bool getStatus(std::uint8_t (&record)[DEVICE_STATUS_SIZE]);

    bool keyStart() { return sendCMD(CMD_KEY_START); }
    bool keyUp() { return sendCMD(CMD_KEY_UP); }
    bool keyDown() { return sendCMD(CMD_KEY_DOWN); }
    bool sendLink() { return sendCMD(CMD_LINK); }
    // sendCMD (CMD_LINK) for a close, bounded: when the command lock is not had within
    // USB_CLOSE_LOCK_WAIT_MS (a request under way hangs) nothing is sent, and a transfer
    // not answered within USB_CLOSE_ANSWER_WAIT_MS is cancelled; both say so in the log.
    bool sendLinkBeforeClose();
    bool sendView() { return sendCMD(CR_VIEW); }
    bool sendRestartView() { return sendCMD(CR_RESTARTVIEW); }

private:
    IUsbHandle* handleLocked() const; // with m_useLock held
    int checkReadyLocked();
    int findDevice(std::uint16_t productId);
    // One request under the command lock; checkInside makes the reachability check after
    // the lock is taken and skips the transfer when it fails.
    bool lockedTransfer(EUsbDirection direction, std::uint8_t request, std::uint16_t value,
                        std::uint8_t* data, std::size_t length, bool checkInside);

    IUsbBackend& m_backend;
    CDeviceTable m_table;

    // Guards the slot and pipe members and the handle's life: shared while a transfer or a
    // read uses the handle, exclusive while opening or closing.
    mutable std::shared_mutex m_useLock;
    std::atomic<bool> m_bClosing{false};
    int m_nSlot = -1;
    std::uint32_t m_hInPip = 0; // 0 = none
    std::uint32_t m_hOutPip = 0;
    int m_nOpenStatus = USB_OPEN_OK;
    EUsbOpenError m_eOpenError = EUsbOpenError::None;

    // Every control transfer and OUT-pipe write, from whichever thread.
    CRequestSpacing m_spacing;
    // Auto-reset, created free; every control transfer of the command half is made between
    // taking and giving it back.
    CEvent m_hCmdLock{false, true};
};
