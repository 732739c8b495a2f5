/*
 * Checks the conversions between the monitor's fixed-size byte records and the program's own
 * structures. Most tests decode a literal record, compare the fields, and encode again to compare
 * bytes or decoded values. Writing the bytes out by hand means that a mistake shared by an encoder
 * and its decoder still shows. The tests share no state and need no device.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "device/control_records.h"

TEST(ControlRecords, StateByteIsSignedAndNamed) {
    // The byte is read as signed, so 0x80 becomes -128. A number without a name, such as 7, passes
    // through unchanged and only its text falls back to ---.
    const struct {
        std::uint8_t byte;
        int state;
        const char* text;
    } cases[] = {{1, DEV_STATE_ADJUST, "adjust"},
                 {2, DEV_STATE_VIEW, "View"},
                 {3, DEV_STATE_PRESS, "Press"},
                 {4, DEV_STATE_RECORD, "Record"},
                 {5, DEV_STATE_RESULT, "Result"},
                 {6, DEV_STATE_MENU, "Menu"},
                 {7, 7, "---"},
                 {9, DEV_STATE_CANCEL, "Cancel"},
                 {10, DEV_STATE_WAIT, "Wait "},
                 {11, DEV_STATE_ANIMAL, "Animal"},
                 {12, DEV_STATE_BROWSE_SD, "Browse SD"},
                 {0, DEV_STATE_UNREAD, "---"},
                 {0xFF, DEV_STATE_NO_LINK, "---"},
                 {0x80, -128, "---"}};
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeDeviceState(c.byte), c.state) << int(c.byte);
        EXPECT_STREQ(DeviceStateText(c.state), c.text);
        EXPECT_EQ(EncodeDeviceState(c.state), c.byte);
    }
    EXPECT_STREQ(DeviceStateName(DEV_STATE_BROWSE_SD), "DEV_STATE_BROWSE_SD");
    // Unlike the display text, the constant's name is null for an unknown state, so a caller has
    // to test it before printing.
    EXPECT_EQ(DeviceStateName(7), nullptr);
}

TEST(ControlRecords, CommandAndRequestNames) {
    EXPECT_STREQ(CommandName(CMD_LINK), "CMD_LINK");
    EXPECT_STREQ(CommandName(915), "CR_RESTARTVIEW");
    EXPECT_STREQ(CommandName(4), "CMD_KEY_START");
    EXPECT_EQ(CommandName(3), nullptr);
    EXPECT_STREQ(RequestName(16), "REQ_SET_HEATER");
    EXPECT_EQ(RequestName(2), nullptr);
}

TEST(ControlRecords, MenuRecordToWordsAndBack) {
    // PRESS 15 (250 mmHg), SENSE 3, AUTO-S 10, switches AUTO-P, USB, SOUND, TIME, SPEED 2,
    // TYPE OTHER, kept byte 0xF0, byte 7 noise.
    const std::uint8_t wire[DEVICE_MENU_SIZE] = {15, 3, 10, 0x35 | 0xC0, 2, 2, 0xF0, 0x99};
    // The switch byte 0x35 has bits 0, 2, 4 and 5 set, which become the ones in words 3, 5, 7 and
    // 11; the two top bits from 0xC0 are dropped. The kept byte 0xF0 is sign-extended to -16.
    MenuSettings s = MenuFromDevice(DecodeDeviceMenu(wire));
    const std::int16_t words[MENU_WORDS] = {15, 3, 10, 1, 0, 1, 0, 1, 2, 2, -16, 1};
    for (int i = 0; i < MENU_WORDS; ++i) {
        EXPECT_EQ(s.words[i], words[i]) << "word " << i;
    }
    std::uint8_t back[DEVICE_MENU_SIZE];
    // Filled with a pattern first, so a byte the encoder fails to write cannot pass as the
    // expected zero at the end.
    std::memset(back, 0xAA, sizeof back);
    EncodeDeviceMenu(MenuToDevice(s), back);
    const std::uint8_t expect[DEVICE_MENU_SIZE] = {15, 3, 10, 0x35, 2, 2, 0xF0, 0};
    EXPECT_EQ(std::memcmp(back, expect, sizeof back), 0);

    // Any non-zero word sets its switch bit; plain bytes take the low byte.
    s.words[MENU_DBP] = 7;
    s.words[MENU_SOUND] = 0;
    // Only 0x19 of 0x0119 fits the record's byte. In the switches, DBP adds 0x02 and SOUND takes
    // away 0x10, which turns 0x35 into 0x27.
    s.words[MENU_PRESS] = 0x0119;
    DeviceMenu m = MenuToDevice(s);
    EXPECT_EQ(m.switches, 0x27);
    EXPECT_EQ(m.press, 0x19);

    // Both pairs fit 100 + 10 per step: 15 gives 250 and 8 gives 180.
    EXPECT_EQ(MmHgToPress(250), 15);
    EXPECT_EQ(PressToMmHg(15), 250);
    EXPECT_EQ(PressToMmHg(8), 180);
}

TEST(ControlRecords, ClockReadIsBcd) {
    // Seconds come first and the year last, with two decimal digits to a byte: 0x45 is 45 seconds,
    // not 69. Encoding must bring back all eight bytes, including the fourth, which the field
    // checks do not look at.
    const std::uint8_t wire[DEVICE_CLOCK_SIZE] = {0x45, 0x30, 0x09, 0x03, 0x15, 0x06, 0x24, 0x00};
    DeviceClock c;
    ASSERT_TRUE(DecodeClockBcd(wire, c));
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 6);
    EXPECT_EQ(c.day, 15);
    EXPECT_EQ(c.hour, 9);
    EXPECT_EQ(c.minute, 30);
    EXPECT_EQ(c.second, 45);

    std::uint8_t again[DEVICE_CLOCK_SIZE];
    EncodeClockBcd(c, again);
    EXPECT_EQ(std::memcmp(again, wire, sizeof wire), 0);

    // Bytes that are not BCD digits or not a calendar value leave the clock untouched.
    const std::uint8_t bad[][DEVICE_CLOCK_SIZE] = {
        {0x4A, 0x30, 0x09, 0, 0x15, 0x06, 0x24, 0}, // second digit A
        {0x45, 0x60, 0x09, 0, 0x15, 0x06, 0x24, 0}, // minute 60
        {0x45, 0x30, 0x24, 0, 0x15, 0x06, 0x24, 0}, // hour 24
        {0x45, 0x30, 0x09, 0, 0x00, 0x06, 0x24, 0}, // day 0
        {0x45, 0x30, 0x09, 0, 0x15, 0x13, 0x24, 0}, // month 13
        {0x45, 0x30, 0x09, 0, 0x15, 0x06, 0xF0, 0}, // year digit F
        {0x45, 0x30, 0x09, 0, 0x30, 0x02, 0x24, 0}, // 30 February
        {0x45, 0x30, 0x09, 0, 0x29, 0x02, 0x27, 0}, // 29 February of a common year
        {0x45, 0x30, 0x09, 0, 0x31, 0x04, 0x24, 0}, // 31 April
    };
    for (const auto& b : bad) {
        DeviceClock kept;
        // 1999 appears in none of the records, so it survives only if the decoder validates
        // everything before it stores the year. The February cases need the year too: the 30th
        // fails even in leap year 2024, the 29th only because 2027 is not one.
        kept.year = 1999;
        EXPECT_FALSE(DecodeClockBcd(b, kept));
        EXPECT_EQ(kept.year, 1999);
    }
}

TEST(ControlRecords, ClockWriteIsPlainNumbers) {
    DeviceClock c{2026, 12, 18, 15, 4, 59, 5}; // a Friday
    std::uint8_t rec[DEVICE_CLOCK_SIZE];
    EncodeClockSet(c, rec);
    // Setting the clock uses another layout than reading it: year first, plain binary, and the
    // weekday counted from 1, so Friday goes from 5 to 6 and comes back as 5.
    const std::uint8_t expect[DEVICE_CLOCK_SIZE] = {26, 12, 18, 6, 15, 4, 59, 0};
    EXPECT_EQ(std::memcmp(rec, expect, sizeof rec), 0);
    DeviceClock back;
    ASSERT_TRUE(DecodeClockSet(rec, back));
    EXPECT_EQ(back.year, 2026);
    EXPECT_EQ(back.dayOfWeek, 5);
    EXPECT_EQ(back.second, 59);
    // Month 0 must be refused in this layout too, although the other bytes are still valid.
    rec[1] = 0;
    EXPECT_FALSE(DecodeClockSet(rec, back));
    const std::uint8_t leapDay[DEVICE_CLOCK_SIZE] = {28, 2, 29, 3, 12, 0, 0, 0};
    EXPECT_TRUE(DecodeClockSet(leapDay, back));
    EXPECT_EQ(back.day, 29);
}

TEST(ControlRecords, StatusWireAndProgramRecord) {
    // Byte 0 changes sense between the two forms: on the wire 1 means disabled, in the program's
    // record 1 means enabled. Presence and highlight hold only for exactly 1, so a 2 becomes 0.
    // Temperatures are signed tenths, low byte first: 0x63, 0x01 is 0x0163 = 355, or 35.5, and
    // 0xF6, 0xFF is -10.
    const struct {
        std::uint8_t wire[DEVICE_STATUS_SIZE];
        std::uint8_t record[DEVICE_STATUS_SIZE];
        bool enabled, present, highlighted;
        std::int16_t setPoint, temperature;
    } cases[] = {
        // enabled, 35.5 set, present, 34.2 measured, highlighted
        {{0, 0x63, 0x01, 1, 0x56, 0x01, 1},
         {1, 0x63, 0x01, 1, 0x56, 0x01, 1},
         true,
         true,
         true,
         355,
         342},
        // disabled, OFF, absent (2), odd highlight byte 2
        {{1, 0xFF, 0xFF, 2, 0x00, 0x00, 2},
         {0, 0xFF, 0xFF, 0, 0, 0, 0},
         false,
         false,
         false,
         -1,
         0},
        // byte 0 values other than 1 mean enabled
        {{7, 0x2C, 0x01, 0, 0xF6, 0xFF, 0},
         {1, 0x2C, 0x01, 0, 0xF6, 0xFF, 0},
         true,
         false,
         false,
         300,
         -10},
    };
    for (const auto& c : cases) {
        DeviceStatus s = DecodeDeviceStatus(c.wire);
        EXPECT_EQ(s.heaterEnabled, c.enabled);
        EXPECT_EQ(s.heaterPresent, c.present);
        EXPECT_EQ(s.highlighted, c.highlighted);
        EXPECT_EQ(s.setPoint, c.setPoint);
        EXPECT_EQ(s.temperature, c.temperature);
        std::uint8_t record[DEVICE_STATUS_SIZE];
        StatusRecordFromWire(c.wire, record);
        EXPECT_EQ(std::memcmp(record, c.record, sizeof record), 0);
        DeviceStatus r = DecodeStatusRecord(record);
        EXPECT_EQ(r.heaterEnabled, c.enabled);
        EXPECT_EQ(r.setPoint, c.setPoint);
        // The monitor's side encodes what decodes the same.
        std::uint8_t wire[DEVICE_STATUS_SIZE];
        // Decoded values are compared here, not bytes, since several wire bytes mean the same: 7
        // and 0 both stand for enabled.
        EncodeDeviceStatus(s, wire);
        DeviceStatus again = DecodeDeviceStatus(wire);
        EXPECT_EQ(again.heaterEnabled, c.enabled);
        EXPECT_EQ(again.temperature, c.temperature);
    }
}

TEST(ControlRecords, HeaterRequest) {
    std::uint8_t req[HEATER_REQUEST_SIZE];
    EncodeHeaterRequest(true, 355, req);
    // The request uses the wire's sense, so on is 0 in the first byte, followed by 355 as 0x63,
    // 0x01.
    const std::uint8_t on[HEATER_REQUEST_SIZE] = {0x00, 0x63, 0x01, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(req, on, sizeof req), 0);
    EncodeHeaterRequest(false, HEATER_OFF, req);
    const std::uint8_t off[HEATER_REQUEST_SIZE] = {0x01, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(req, off, sizeof req), 0);
    // Both start at values the request does not hold, so the checks pass only if the decoder
    // writes them.
    bool setOn = true;
    std::int16_t setPoint = 0;
    DecodeHeaterRequest(req, setOn, setPoint);
    EXPECT_FALSE(setOn);
    EXPECT_EQ(setPoint, HEATER_OFF);

    // A chosen temperature enables a present heater; otherwise the reported switch stays.
    const struct {
        std::int16_t setPoint;
        std::uint8_t enabled, present;
        bool setOn;
    } cases[] = {{355, 0, 1, true},         {355, 1, 1, true},  {HEATER_OFF, 1, 1, true},
                 {HEATER_OFF, 0, 1, false}, {355, 0, 0, false}, {355, 1, 0, true}};
    for (const auto& c : cases) {
        // This is the program's record, not the wire form, so a 1 in byte 0 means enabled. With
        // 355 chosen and no heater present, the result follows that byte: 0 stays off and 1 stays
        // on.
        const std::uint8_t record[DEVICE_STATUS_SIZE] = {c.enabled, 0, 0, c.present, 0, 0, 0};
        EXPECT_EQ(HeaterSetOn(c.setPoint, record), c.setOn)
            << c.setPoint << " " << int(c.enabled) << int(c.present);
    }
}
