/*
 * Translates between the monitor's fixed-size byte records and the structures the program uses,
 * and gives names to request, command and state codes. Most records have a decoder and a matching
 * encoder, which must agree on byte positions. The clock exists in two layouts, one BCD and one
 * plain binary, and the status in two forms that differ in the sense of byte 0, so each record
 * must go to the decoder for its own form. Clock decoders fill the caller's structure only after
 * the whole date and time have passed InCalendar.
 */
#include "device/control_records.h"

#include <cstring>

namespace {

struct CNamed {
    int value;
    const char* name;
};

constexpr CNamed kRequests[] = {
    {REQ_SEND_CMD, "REQ_SEND_CMD"},     {REQ_GET_TIME, "REQ_GET_TIME"},
    {REQ_GET_MENU, "REQ_GET_MENU"},     {REQ_GET_STATE, "REQ_GET_STATE"},
    {REQ_SET_TIME, "REQ_SET_TIME"},     {REQ_SET_MENU, "REQ_SET_MENU"},
    {REQ_GET_ANIMAL, "REQ_GET_ANIMAL"}, {REQ_GET_VERSION, "REQ_GET_VERSION"},
    {REQ_GET_STATUS, "REQ_GET_STATUS"}, {REQ_SET_HEATER, "REQ_SET_HEATER"},
};

constexpr CNamed kCommands[] = {
    {CMD_KEY_UP, "CMD_KEY_UP"},
    {CMD_KEY_DOWN, "CMD_KEY_DOWN"},
    {CMD_KEY_START, "CMD_KEY_START"},
    {CMD_LINK, "CMD_LINK"},
    {CR_MENU_USB, "CR_MENU_USB"},
    {CR_TIME_USB, "CR_TIME_USB"},
    {CR_WAIT_USB, "CR_WAIT_USB"},
    {CR_VIEW, "CR_VIEW"},
    {CR_IDLE, "CR_IDLE"},
    {CR_RESTARTVIEW, "CR_RESTARTVIEW"},
};

struct CState {
    int value;
    const char* name;
    const char* text;
};

constexpr CState kStates[] = {
    {DEV_STATE_ADJUST, "DEV_STATE_ADJUST", "adjust"},
    {DEV_STATE_VIEW, "DEV_STATE_VIEW", "View"},
    {DEV_STATE_PRESS, "DEV_STATE_PRESS", "Press"},
    {DEV_STATE_RECORD, "DEV_STATE_RECORD", "Record"},
    {DEV_STATE_RESULT, "DEV_STATE_RESULT", "Result"},
    {DEV_STATE_MENU, "DEV_STATE_MENU", "Menu"},
    {DEV_STATE_CANCEL, "DEV_STATE_CANCEL", "Cancel"},
    {DEV_STATE_WAIT, "DEV_STATE_WAIT", "Wait "},
    {DEV_STATE_ANIMAL, "DEV_STATE_ANIMAL", "Animal"},
    {DEV_STATE_BROWSE_SD, "DEV_STATE_BROWSE_SD", "Browse SD"},
};

// Linear search over a table whose entries have a value member; the first match wins. The result
// points into the table itself, so it stays valid for the whole run, and is null for an unknown
// code.
template <class T, std::size_t N> const T* Find(const T (&table)[N], int value) {
    for (const T& entry : table) {
        if (entry.value == value) {
            return &entry;
        }
    }
    return nullptr;
}

template <class T, std::size_t N> const char* FindName(const T (&table)[N], int value) {
    const T* entry = Find(table, value);
    return entry ? entry->name : nullptr;
}

// The position in this array is the bit number in the switches byte, so the order is part of the
// record format. A byte of 0x05 has bits 0 and 2 set and turns on MENU_AUTO_P and MENU_USB.
constexpr int kSwitchWords[6] = {MENU_AUTO_P, MENU_DBP,   MENU_USB,
                                 MENU_PRINT,  MENU_SOUND, MENU_TIME};

// Two BCD digits; -1 when either is not a decimal digit.
int FromBcd(std::uint8_t b) {
    // 0x59 gives 59, while 0x5A gives -1 because its low half is above 9.
    int tens = b >> 4, units = b & 0x0F;
    return tens > 9 || units > 9 ? -1 : tens * 10 + units;
}

std::uint8_t ToBcd(int v) {
    // The double remainder brings negative numbers into 0 to 99 as well, so both digits fit their
    // half byte: 124 becomes 24 and -1 becomes 99.
    v = ((v % 100) + 100) % 100;
    return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10));
}

int DaysInMonth(int year, int month) {
    // The table is indexed with month - 1, so the month must already be known to lie in 1 to 12.
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// A date the calendar has (no 30 February, no 31 April) and a time of day.
bool InCalendar(const DeviceClock& c) {
    // The order matters: the month's range is tested before DaysInMonth uses it as an index. The
    // -1 that FromBcd returns for bad digits fails these ranges too.
    return c.year >= 2000 && c.year <= 2099 && c.month >= 1 && c.month <= 12 && c.day >= 1 &&
           c.day <= DaysInMonth(c.year, c.month) && c.hour >= 0 && c.hour <= 23 && c.minute >= 0 &&
           c.minute <= 59 && c.second >= 0 && c.second <= 59;
}

// Low byte first, with the top bit as sign: 0x77 0x01 is 375 and 0xFF 0xFF is -1.
std::int16_t Le16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

void PutLe16(std::uint8_t* p, std::int16_t v) {
    auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<std::uint8_t>(u & 0xFF);
    p[1] = static_cast<std::uint8_t>(u >> 8);
}

} // namespace

const char* RequestName(int request) {
    return FindName(kRequests, request);
}

const char* CommandName(int code) {
    return FindName(kCommands, code);
}

int DecodeDeviceState(std::uint8_t byte) {
    // The byte is read as signed, so 0xFF becomes -1; EncodeDeviceState turns -1 back into 0xFF.
    return static_cast<std::int8_t>(byte);
}

std::uint8_t EncodeDeviceState(int state) {
    return static_cast<std::uint8_t>(state & 0xFF);
}

const char* DeviceStateName(int state) {
    return FindName(kStates, state);
}

const char* DeviceStateText(int state) {
    const CState* s = Find(kStates, state);
    // Unlike DeviceStateName, which returns null for an unknown state, this always gives a text
    // that can be shown.
    return s ? s->text : "---";
}

DeviceMenu DecodeDeviceMenu(const std::uint8_t (&record)[DEVICE_MENU_SIZE]) {
    DeviceMenu m;
    m.press = record[0];
    m.sense = record[1];
    m.autoS = record[2];
    m.switches = record[3];
    m.speed = record[4];
    m.type = record[5];
    m.kept = record[6];
    return m;
}

void EncodeDeviceMenu(const DeviceMenu& menu, std::uint8_t (&record)[DEVICE_MENU_SIZE]) {
    record[0] = menu.press;
    record[1] = menu.sense;
    record[2] = menu.autoS;
    // Only the six bits that kSwitchWords maps are sent. DecodeDeviceMenu keeps all eight, so the
    // upper two do not survive a decode and encode.
    record[3] = menu.switches & 0x3F;
    record[4] = menu.speed;
    record[5] = menu.type;
    record[6] = menu.kept;
    record[7] = 0;
}

MenuSettings MenuFromDevice(const DeviceMenu& menu) {
    MenuSettings s;
    // Widens through a signed byte, so 0xFE arrives as -2 and not 254.
    auto sign = [](std::uint8_t b) {
        return static_cast<std::int16_t>(static_cast<std::int8_t>(b));
    };
    s.words[MENU_PRESS] = sign(menu.press);
    s.words[MENU_SENSE] = sign(menu.sense);
    s.words[MENU_AUTO_S] = sign(menu.autoS);
    s.words[MENU_SPEED] = sign(menu.speed);
    s.words[MENU_TYPE] = sign(menu.type);
    s.words[MENU_SPARE] = sign(menu.kept);
    for (int bit = 0; bit < 6; ++bit) {
        s.words[kSwitchWords[bit]] = (menu.switches >> bit) & 1;
    }
    return s;
}

DeviceMenu MenuToDevice(const MenuSettings& settings) {
    DeviceMenu m;
    auto low = [&settings](int word) {
        // Undoes the sign extension of MenuFromDevice: -2 becomes 0xFE again. Only words from -128
        // to 127 come back unchanged from a round trip.
        return static_cast<std::uint8_t>(settings.words[word] & 0xFF);
    };
    m.press = low(MENU_PRESS);
    m.sense = low(MENU_SENSE);
    m.autoS = low(MENU_AUTO_S);
    m.speed = low(MENU_SPEED);
    m.type = low(MENU_TYPE);
    m.kept = low(MENU_SPARE);
    for (int bit = 0; bit < 6; ++bit) {
        // Any nonzero word counts as on, and reads back as 1.
        if (settings.words[kSwitchWords[bit]] != 0) {
            m.switches = static_cast<std::uint8_t>(m.switches | 1 << bit);
        }
    }
    return m;
}

bool DecodeClockBcd(const std::uint8_t (&record)[DEVICE_CLOCK_SIZE], DeviceClock& clock) {
    DeviceClock c;
    c.second = FromBcd(record[0]);
    c.minute = FromBcd(record[1]);
    c.hour = FromBcd(record[2]);
    c.day = FromBcd(record[4]);
    c.month = FromBcd(record[5]);
    int year = FromBcd(record[6]);
    c.year = year < 0 ? -1 : 2000 + year;
    int dow = FromBcd(record[3]);
    // The record counts weekdays from 1 and the structure from 0. A weekday outside 1 to 7 becomes
    // 0 and does not reject the record, unlike a bad date or time.
    c.dayOfWeek = dow >= 1 && dow <= 7 ? dow - 1 : 0;
    if (!InCalendar(c)) {
        return false;
    }
    // Assigned only after the check, so on false the caller's clock keeps its earlier value.
    clock = c;
    return true;
}

// Mirrors DecodeClockBcd: seconds first, weekday in byte 3, year last as two digits, so 2024 is
// stored as 0x24.
void EncodeClockBcd(const DeviceClock& clock, std::uint8_t (&record)[DEVICE_CLOCK_SIZE]) {
    record[0] = ToBcd(clock.second);
    record[1] = ToBcd(clock.minute);
    record[2] = ToBcd(clock.hour);
    record[3] = ToBcd(clock.dayOfWeek + 1);
    record[4] = ToBcd(clock.day);
    record[5] = ToBcd(clock.month);
    record[6] = ToBcd(clock.year - 2000);
    record[7] = 0;
}

// The other clock layout: plain binary with the year first, so 2024 is stored as 24, or 0x18. Only
// the weekday in byte 3 and the zero in byte 7 sit where EncodeClockBcd puts them.
void EncodeClockSet(const DeviceClock& clock, std::uint8_t (&record)[DEVICE_CLOCK_SIZE]) {
    auto b = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
    record[0] = b(clock.year - 2000);
    record[1] = b(clock.month);
    record[2] = b(clock.day);
    record[3] = b(clock.dayOfWeek + 1);
    record[4] = b(clock.hour);
    record[5] = b(clock.minute);
    record[6] = b(clock.second);
    record[7] = 0;
}

bool DecodeClockSet(const std::uint8_t (&record)[DEVICE_CLOCK_SIZE], DeviceClock& clock) {
    DeviceClock c;
    // The byte can hold up to 255, but anything above 99 gives a year past 2099 and fails
    // InCalendar.
    c.year = 2000 + record[0];
    c.month = record[1];
    c.day = record[2];
    c.dayOfWeek = record[3] >= 1 && record[3] <= 7 ? record[3] - 1 : 0;
    c.hour = record[4];
    c.minute = record[5];
    c.second = record[6];
    if (!InCalendar(c)) {
        return false;
    }
    clock = c;
    return true;
}

DeviceStatus DecodeDeviceStatus(const std::uint8_t (&wire)[DEVICE_STATUS_SIZE]) {
    DeviceStatus s;
    // On the wire byte 0 is inverted: 1 means disabled and any other value enabled. The flags in
    // bytes 3 and 6 are the usual way round.
    s.heaterEnabled = wire[0] != 1;
    s.setPoint = Le16(wire + 1);
    s.heaterPresent = wire[3] == 1;
    s.temperature = Le16(wire + 4);
    s.highlighted = wire[6] == 1;
    return s;
}

void EncodeDeviceStatus(const DeviceStatus& status, std::uint8_t (&wire)[DEVICE_STATUS_SIZE]) {
    wire[0] = status.heaterEnabled ? 0 : 1;
    PutLe16(wire + 1, status.setPoint);
    wire[3] = status.heaterPresent ? 1 : 0;
    PutLe16(wire + 4, status.temperature);
    wire[6] = status.highlighted ? 1 : 0;
}

// Rewrites a wire status into the program's own form, where 1 in byte 0 means enabled: a wire byte
// of 1 becomes 0. The two numbers pass through unchanged, and the other flags come out as 0 or 1.
void StatusRecordFromWire(const std::uint8_t (&wire)[DEVICE_STATUS_SIZE],
                          std::uint8_t (&record)[DEVICE_STATUS_SIZE]) {
    DeviceStatus s = DecodeDeviceStatus(wire);
    record[0] = s.heaterEnabled ? 1 : 0;
    PutLe16(record + 1, s.setPoint);
    record[3] = s.heaterPresent ? 1 : 0;
    PutLe16(record + 4, s.temperature);
    record[6] = s.highlighted ? 1 : 0;
}

// Reads the form StatusRecordFromWire writes. Given a wire record instead, it would report the
// heater's enabled flag reversed.
DeviceStatus DecodeStatusRecord(const std::uint8_t (&record)[DEVICE_STATUS_SIZE]) {
    DeviceStatus s;
    s.heaterEnabled = record[0] != 0;
    s.setPoint = Le16(record + 1);
    s.heaterPresent = record[3] != 0;
    s.temperature = Le16(record + 4);
    s.highlighted = record[6] != 0;
    return s;
}

bool HeaterSetOn(std::int16_t setPoint, const std::uint8_t (&record)[DEVICE_STATUS_SIZE]) {
    // A real set point with a heater present turns it on whatever its present state. Otherwise,
    // with HEATER_OFF or no heater, the answer is the enabled flag already in the record, which
    // must be in the program's form.
    if (setPoint != HEATER_OFF && record[3] != 0) {
        return true;
    }
    return record[0] != 0;
}

void EncodeHeaterRequest(bool setOn, std::int16_t setPoint,
                         std::uint8_t (&request)[HEATER_REQUEST_SIZE]) {
    // Clears the bytes behind the set point, which are not written below. Byte 0 then follows the
    // wire's inverted sense, 0 for on.
    std::memset(request, 0, sizeof request);
    request[0] = setOn ? 0 : 1;
    PutLe16(request + 1, setPoint);
}

void DecodeHeaterRequest(const std::uint8_t (&request)[HEATER_REQUEST_SIZE], bool& setOn,
                         std::int16_t& setPoint) {
    setOn = request[0] == 0;
    setPoint = Le16(request + 1);
}
