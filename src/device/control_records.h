#pragma once
// The vendor requests of the control pipe and their small fixed records, both directions:
// commands, device state, settings block, clock, status record and heater request.
// Multi-byte values in these records are little-endian. Pure functions, std only.
#include <cstddef>
#include <cstdint>

// bRequest of the vendor requests (wIndex is always 0).
constexpr std::uint8_t REQ_SEND_CMD = 1;     // OUT, wValue = command code, no data
constexpr std::uint8_t REQ_GET_TIME = 3;     // IN, 8 bytes, BCD clock
constexpr std::uint8_t REQ_GET_MENU = 4;     // IN, 8 bytes, DeviceMenu
constexpr std::uint8_t REQ_GET_STATE = 5;    // IN, 1 byte, device state
constexpr std::uint8_t REQ_SET_TIME = 6;     // OUT, 8 bytes, plain-number clock
constexpr std::uint8_t REQ_SET_MENU = 10;    // OUT, 8 bytes, DeviceMenu
constexpr std::uint8_t REQ_GET_ANIMAL = 12;  // OUT, 8 zero bytes; answer is a PKT_ANIMAL
constexpr std::uint8_t REQ_GET_VERSION = 14; // OUT, no data; answer is a PKT_DEV_VER
constexpr std::uint8_t REQ_GET_STATUS = 15;  // IN, 7 bytes, DeviceStatus
constexpr std::uint8_t REQ_SET_HEATER = 16;  // OUT, 8 bytes, heater request

constexpr std::size_t DEVICE_MENU_SIZE = 8;
constexpr std::size_t DEVICE_CLOCK_SIZE = 8;
constexpr std::size_t DEVICE_STATUS_SIZE = 7;
constexpr std::size_t HEATER_REQUEST_SIZE = 8;
constexpr std::size_t ANIMAL_REQUEST_SIZE = 8;

// The name of a request for the log ("REQ_GET_MENU"), nullptr for an unknown one.
const char* RequestName(int request);

// ---- Commands (wValue of REQ_SEND_CMD) ----------------------------------------------

constexpr int CMD_KEY_UP = 1;
constexpr int CMD_KEY_DOWN = 2;
constexpr int CMD_KEY_START = 4;
constexpr int CMD_LINK = 254;
constexpr int CR_MENU_USB = 910; // never sent; known to the log
constexpr int CR_TIME_USB = 911; // never sent
constexpr int CR_WAIT_USB = 912; // never sent
constexpr int CR_VIEW = 913;
constexpr int CR_IDLE = 914; // never sent
constexpr int CR_RESTARTVIEW = 915;

// The name of a command code ("CMD_LINK"), nullptr for an unknown one.
const char* CommandName(int code);

// ---- Device state (REQ_GET_STATE) ---------------------------------------------------

constexpr int DEV_STATE_ADJUST = 1;
constexpr int DEV_STATE_VIEW = 2;
constexpr int DEV_STATE_PRESS = 3;
constexpr int DEV_STATE_RECORD = 4;
constexpr int DEV_STATE_RESULT = 5;
constexpr int DEV_STATE_MENU = 6;
constexpr int DEV_STATE_CANCEL = 9;
constexpr int DEV_STATE_WAIT = 10;
constexpr int DEV_STATE_ANIMAL = 11;
constexpr int DEV_STATE_BROWSE_SD = 12;
constexpr int DEV_STATE_UNREAD = 0;   // the request could not be carried
constexpr int DEV_STATE_NO_LINK = -1; // there is no device link at all

// The state byte is signed on the wire.
int DecodeDeviceState(std::uint8_t byte);
std::uint8_t EncodeDeviceState(int state);
// "DEV_STATE_VIEW", nullptr for a value without a name.
const char* DeviceStateName(int state);
// The status-bar text: "adjust", "View", ... "Browse SD"; "---" for any other value.
const char* DeviceStateText(int state);

// ---- Measurement settings (REQ_GET_MENU / REQ_SET_MENU) ------------------------------

// The program's twelve-word form of the monitor's settings.
constexpr int MENU_PRESS = 0;  // 0..25: 100 + 10 x value mmHg
constexpr int MENU_SENSE = 1;  // 0..7
constexpr int MENU_AUTO_S = 2; // 0 = OFF, 1..10
constexpr int MENU_AUTO_P = 3; // switch bit 0
constexpr int MENU_DBP = 4;    // switch bit 1
constexpr int MENU_USB = 5;    // switch bit 2
constexpr int MENU_PRINT = 6;  // switch bit 3
constexpr int MENU_SOUND = 7;  // switch bit 4
constexpr int MENU_SPEED = 8;  // 0..2
constexpr int MENU_TYPE = 9;   // 0 MOUSE, 1 RAT, 2 OTHER
constexpr int MENU_SPARE = 10; // byte 6, kept as the monitor reports it
constexpr int MENU_TIME = 11;  // switch bit 5
constexpr int MENU_WORDS = 12;

struct MenuSettings {
    std::int16_t words[MENU_WORDS] = {};
};
static_assert(sizeof(MenuSettings) == 24);

// The 8-byte record as the monitor keeps it.
struct DeviceMenu {
    std::uint8_t press = 0;
    std::uint8_t sense = 0;
    std::uint8_t autoS = 0;
    std::uint8_t switches = 0; // bit 0 AUTO-P, 1 DBP, 2 USB, 3 PRINT, 4 SOUND, 5 TIME
    std::uint8_t speed = 0;
    std::uint8_t type = 0;
    std::uint8_t kept = 0;
};

DeviceMenu DecodeDeviceMenu(const std::uint8_t (&record)[DEVICE_MENU_SIZE]);
// Byte 7 and switch bits 6-7 are written as 0.
void EncodeDeviceMenu(const DeviceMenu& menu, std::uint8_t (&record)[DEVICE_MENU_SIZE]);

// Each plain byte becomes a word (taken as signed), each switch bit a word of 0 or 1.
MenuSettings MenuFromDevice(const DeviceMenu& menu);
// A switch bit is set when its word is not 0; each plain byte takes the low byte of its word.
DeviceMenu MenuToDevice(const MenuSettings& settings);

// PRESS value and cuff pressure: value 15 is 250 mmHg.
constexpr int PressToMmHg(int value) {
    return 100 + 10 * value;
}
constexpr int MmHgToPress(int mmHg) {
    return (mmHg - 100) / 10;
}

// ---- Clock (REQ_GET_TIME reads BCD, REQ_SET_TIME writes plain numbers) ---------------

struct DeviceClock {
    int year = 2000; // full year, 2000..2099
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int dayOfWeek = 0; // 0 = Sunday .. 6 = Saturday
};

// The monitor's clock as read. False (clock untouched) when a byte is not two BCD digits or
// a value lies outside its calendar range; the day of week byte is ignored.
bool DecodeClockBcd(const std::uint8_t (&record)[DEVICE_CLOCK_SIZE], DeviceClock& clock);
// The monitor's side of the read.
void EncodeClockBcd(const DeviceClock& clock, std::uint8_t (&record)[DEVICE_CLOCK_SIZE]);
// The record that sets the monitor's clock (day of week Sunday = 1 .. Saturday = 7).
void EncodeClockSet(const DeviceClock& clock, std::uint8_t (&record)[DEVICE_CLOCK_SIZE]);
// The monitor's side of the write. False when a value lies outside its calendar range.
bool DecodeClockSet(const std::uint8_t (&record)[DEVICE_CLOCK_SIZE], DeviceClock& clock);

// ---- Heater status (REQ_GET_STATUS) and heater request (REQ_SET_HEATER) --------------

constexpr std::int16_t HEATER_OFF = -1; // set point "OFF"

struct DeviceStatus {
    bool heaterEnabled = true;    // wire byte 0 is not 1
    std::int16_t setPoint = 0;    // tenths of a degree, HEATER_OFF for OFF
    bool heaterPresent = false;   // wire byte 3 is 1
    std::int16_t temperature = 0; // tenths of a degree
    bool highlighted = false;     // wire byte 6 is 1
};

DeviceStatus DecodeDeviceStatus(const std::uint8_t (&wire)[DEVICE_STATUS_SIZE]);
// The monitor's side: byte 0 = 1 when the heater is disabled.
void EncodeDeviceStatus(const DeviceStatus& status, std::uint8_t (&wire)[DEVICE_STATUS_SIZE]);

// The program's 7-byte status record (what the status thread posts and the document keeps):
// the wire positions, with byte 0 = 1 when the heater is enabled, byte 3 = 1 when it is
// present, byte 6 = 1 when highlighted, else 0; bytes 1-2 and 4-5 as on the wire.
void StatusRecordFromWire(const std::uint8_t (&wire)[DEVICE_STATUS_SIZE],
                          std::uint8_t (&record)[DEVICE_STATUS_SIZE]);
DeviceStatus DecodeStatusRecord(const std::uint8_t (&record)[DEVICE_STATUS_SIZE]);

// Whether a heater request enables the heater: when a temperature is chosen and the record
// says the heater is present; otherwise as the last record reported.
bool HeaterSetOn(std::int16_t setPoint, const std::uint8_t (&record)[DEVICE_STATUS_SIZE]);
// Byte 0 = 0 to enable, 1 to disable; bytes 1-2 the set point; bytes 3-7 zero.
void EncodeHeaterRequest(bool setOn, std::int16_t setPoint,
                         std::uint8_t (&request)[HEATER_REQUEST_SIZE]);
// The monitor's side.
void DecodeHeaterRequest(const std::uint8_t (&request)[HEATER_REQUEST_SIZE], bool& setOn,
                         std::int16_t& setPoint);
