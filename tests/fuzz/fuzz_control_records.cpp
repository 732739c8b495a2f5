// The monitor's answers on the control pipe: the first eight bytes of the input (zero-padded,
// as a short control read leaves them) through every record decoder, and the records the
// program builds from them back through the monitor's side.
#include <cstring>

#include "device/control_records.h"
#include "fuzz_support.h"

namespace {

// Counts the day of the week too, which the BCD comparison in CheckClock leaves out.
bool SameClock(const DeviceClock& a, const DeviceClock& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.dayOfWeek == b.dayOfWeek;
}

// Each field is checked by itself: the day may be 31 in any month, so 31 February passes. The
// decoders are held to these ranges and not to a real calendar date.
bool InRange(const DeviceClock& c) {
    return c.year >= 2000 && c.year <= 2099 && c.month >= 1 && c.month <= 12 && c.day >= 1 &&
           c.day <= 31 && c.hour >= 0 && c.hour <= 23 && c.minute >= 0 && c.minute <= 59 &&
           c.second >= 0 && c.second <= 59 && c.dayOfWeek >= 0 && c.dayOfWeek <= 6;
}

// Follows a menu record to the program's settings and back to bytes. The trip may lose just two
// things: the top two bits of the switches and the last byte. With 0xFF in record[3], out[3] must
// be 0x3F, and out[7] must be 0 whatever record[7] held.
void CheckMenu(const std::uint8_t (&record)[8]) {
    DeviceMenu menu = DecodeDeviceMenu(record);
    MenuSettings words = MenuFromDevice(menu);
    DeviceMenu back = MenuToDevice(words);
    FUZZ_CHECK(back.press == menu.press && back.sense == menu.sense && back.autoS == menu.autoS &&
               back.speed == menu.speed && back.type == menu.type && back.kept == menu.kept);
    FUZZ_CHECK(back.switches == (menu.switches & 0x3F));
    std::uint8_t out[DEVICE_MENU_SIZE];
    EncodeDeviceMenu(back, out);
    FUZZ_CHECK(std::memcmp(out, record, 3) == 0 && out[3] == (record[3] & 0x3F) &&
               std::memcmp(out + 4, record + 4, 3) == 0 && out[7] == 0);
}

void CheckClock(const std::uint8_t (&record)[8]) {
    DeviceClock clock;
    clock.year = -7; // must stay untouched when the record is refused
    if (DecodeClockBcd(record, clock)) {
        FUZZ_CHECK(InRange(clock));
        std::uint8_t bcd[DEVICE_CLOCK_SIZE];
        EncodeClockBcd(clock, bcd);
        DeviceClock again;
        // Encoding a clock that was just accepted must give a record the decoder accepts again.
        FUZZ_CHECK(DecodeClockBcd(bcd, again));
        FUZZ_CHECK(again.year == clock.year && again.month == clock.month &&
                   again.day == clock.day && again.hour == clock.hour &&
                   again.minute == clock.minute && again.second == clock.second);
        // The program sets the monitor's clock to what it read.
        std::uint8_t set[DEVICE_CLOCK_SIZE];
        EncodeClockSet(clock, set);
        DeviceClock taken;
        // Ties the two clock formats together: any clock the BCD decoder accepts must also pass
        // the set decoder, so narrowing the range of one alone fails here.
        FUZZ_CHECK(DecodeClockSet(set, taken));
        FUZZ_CHECK(SameClock(taken, clock));
    } else {
        FUZZ_CHECK(clock.year == -7);
    }
    // The same raw bytes are now read as a set record, whether or not they were a valid BCD one.
    DeviceClock set;
    set.year = -7;
    if (DecodeClockSet(record, set)) {
        FUZZ_CHECK(InRange(set));
    } else {
        FUZZ_CHECK(set.year == -7);
    }
}

// A status decoded straight from the wire must match one that went through the stored record
// first.
void CheckStatus(const std::uint8_t (&bytes)[8]) {
    std::uint8_t wire[DEVICE_STATUS_SIZE];
    std::memcpy(wire, bytes, sizeof wire);
    DeviceStatus s = DecodeDeviceStatus(wire);
    std::uint8_t record[DEVICE_STATUS_SIZE];
    StatusRecordFromWire(wire, record);
    DeviceStatus kept = DecodeStatusRecord(record);
    FUZZ_CHECK(kept.heaterEnabled == s.heaterEnabled && kept.setPoint == s.setPoint &&
               kept.heaterPresent == s.heaterPresent && kept.temperature == s.temperature &&
               kept.highlighted == s.highlighted);
    // HeaterSetOn picks the switch from the set point and the stored record; whatever it picks,
    // the request must carry both values through unchanged, for the off value as well as for an
    // arbitrary set point from the input.
    for (std::int16_t setPoint : {HEATER_OFF, s.setPoint}) {
        bool on = HeaterSetOn(setPoint, record);
        std::uint8_t request[HEATER_REQUEST_SIZE];
        EncodeHeaterRequest(on, setPoint, request);
        bool taken = false;
        std::int16_t point = 0;
        DecodeHeaterRequest(request, taken, point);
        FUZZ_CHECK(taken == on && point == setPoint);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t record[8] = {};
    std::memcpy(record, data, std::min<std::size_t>(size, sizeof record));
    int state = DecodeDeviceState(record[0]);
    // All 256 byte values must map one to one onto -128 to 127, or encoding could not return the
    // original byte.
    FUZZ_CHECK(state >= -128 && state <= 127 && EncodeDeviceState(state) == record[0]);
    FUZZ_CHECK(DeviceStateText(state) != nullptr);
    (void)DeviceStateName(state);
    // Low byte first: 0x34 0x12 gives 0x1234. The lookups must cope with any code from 0 to
    // 0xFFFF; their results are not checked.
    int code = record[0] | record[1] << 8;
    (void)RequestName(code);
    (void)CommandName(code);
    CheckMenu(record);
    CheckClock(record);
    CheckStatus(record);
    return 0;
}
