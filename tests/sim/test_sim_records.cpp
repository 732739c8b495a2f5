// The records the monitor keeps: settings block, clock, tail warmer, version and PC version
// packets, animal information in the layout its version text selects.
#include <cmath>
#include <cstring>

#include "sim_fixture.h"

// Drives the simulated monitor the way the PC does, with control requests and packets through
// m_handle, and checks what it stores and returns. Records are built and read with the PC side's
// own Encode and Decode functions, so each round trip tests both ends of a layout. m_monitor is
// used to change or inspect the monitor directly, and time passes by moving m_clock, not by
// sleeping. A refused request shows as a false return, usually followed by a read that proves the
// old value is still there.
class SimRecords : public SimFixture {};

TEST_F(SimRecords, SettingsBlockRoundTripsAndOutOfRangeValuesAreRefused) {
    std::uint8_t before[DEVICE_MENU_SIZE] = {};
    ASSERT_TRUE(GetMenuBytes(before));
    DeviceMenu m = DecodeDeviceMenu(before);
    EXPECT_EQ(PressToMmHg(m.press), 200);
    EXPECT_EQ(m.type, 0);

    // Starting from the decoded record leaves the fields not set below at values the monitor
    // itself reported.
    DeviceMenu want = m;
    want.press = 15;
    want.sense = 6;
    want.autoS = 3;
    want.switches = 0x21; // AUTO-P and TIME
    want.speed = 2;
    want.type = 1;
    want.kept = 0x33;
    std::uint8_t record[DEVICE_MENU_SIZE];
    EncodeDeviceMenu(want, record);
    ASSERT_TRUE(SetMenuBytes(record));
    std::uint8_t after[DEVICE_MENU_SIZE] = {};
    ASSERT_TRUE(GetMenuBytes(after));
    // Comparing raw bytes instead of decoded fields also catches a difference that
    // DecodeDeviceMenu would not show.
    EXPECT_EQ(std::memcmp(record, after, sizeof record), 0);

    // A PRESS of 26 and a TYPE of 3 do not exist: those two keep their values.
    DeviceMenu bad = want;
    bad.press = 26;
    bad.type = 3;
    // A valid change travels in the same record as the two bad ones. It must be taken, which shows
    // that values are refused one by one and that the request as a whole still succeeds.
    bad.sense = 2;
    EncodeDeviceMenu(bad, record);
    ASSERT_TRUE(SetMenuBytes(record));
    ASSERT_TRUE(GetMenuBytes(after));
    DeviceMenu got = DecodeDeviceMenu(after);
    EXPECT_EQ(got.press, 15);
    EXPECT_EQ(got.type, 1);
    EXPECT_EQ(got.sense, 2);

    // Short data is a stalled request.
    EXPECT_FALSE(m_handle->ControlOut(REQ_SET_MENU, 0, 0, record, 4));
}

TEST_F(SimRecords, ClockRunsFromWhatSetTimeWroteAndReadsBackAsBcd) {
    DeviceClock set;
    set.year = 2026;
    set.month = 12;
    set.day = 31;
    set.hour = 23;
    set.minute = 59;
    set.second = 30;
    // 2026-12-31 is a Thursday, which is 4 when Sunday is 0. The day read back below counts from
    // Sunday = 1.
    set.dayOfWeek = 4;
    std::uint8_t record[DEVICE_CLOCK_SIZE];
    EncodeClockSet(set, record);
    ASSERT_TRUE(m_handle->ControlOut(REQ_SET_TIME, 0, 0, record, sizeof record));

    // 23:59:30 plus 45 s is 00:00:15 of the next day, so this one step carries through minute,
    // hour, day, month and year.
    m_clock.AdvanceMs(45000);
    std::uint8_t bcd[DEVICE_CLOCK_SIZE] = {};
    std::size_t actual = 0;
    ASSERT_TRUE(m_handle->ControlIn(REQ_GET_TIME, 0, 0, bcd, sizeof bcd, &actual));
    ASSERT_EQ(actual, sizeof bcd);
    DeviceClock now;
    ASSERT_TRUE(DecodeClockBcd(bcd, now));
    EXPECT_EQ(now.year, 2027);
    EXPECT_EQ(now.month, 1);
    EXPECT_EQ(now.day, 1);
    EXPECT_EQ(now.hour, 0);
    EXPECT_EQ(now.minute, 0);
    EXPECT_EQ(now.second, 15);
    EXPECT_EQ(bcd[3], 6); // day of week, Sunday = 1: 2027-01-01 is a Friday

    // A date that does not exist is refused and the clock keeps running.
    struct BadDate {
        int year, month, day;
    };
    // The dates break different rules: a month past 12, a day February never has, 29 February
    // outside a leap year, and day 31 in a month of 30.
    for (BadDate d :
         {BadDate{2026, 13, 1}, BadDate{2026, 2, 30}, BadDate{2027, 2, 29}, BadDate{2026, 4, 31}}) {
        SCOPED_TRACE(d.month * 100 + d.day);
        // Encoding the valid time afresh on each pass leaves the date as the only reason for a
        // refusal.
        EncodeClockSet(set, record);
        // The set record holds plain binary numbers with the year counted from 2000, so 2026 is
        // sent as 26. Only the record read back is BCD.
        record[0] = static_cast<std::uint8_t>(d.year - 2000);
        record[1] = static_cast<std::uint8_t>(d.month);
        record[2] = static_cast<std::uint8_t>(d.day);
        EXPECT_FALSE(m_handle->ControlOut(REQ_SET_TIME, 0, 0, record, sizeof record));
        ASSERT_TRUE(m_handle->ControlIn(REQ_GET_TIME, 0, 0, bcd, sizeof bcd, &actual));
        ASSERT_TRUE(DecodeClockBcd(bcd, now));
        EXPECT_EQ(now.year, 2027);
        // For 2027-02-29 the year already matches the running clock, so a wrongly accepted date
        // would show only in the month.
        EXPECT_EQ(now.month, 1);
    }
    // 29 February of a leap year is a day like any other.
    record[0] = 28;
    // The bytes after the date still hold 23:59:30 from the last pass of the loop, so the whole
    // record is valid for 2028-02-29.
    record[1] = 2;
    record[2] = 29;
    EXPECT_TRUE(m_handle->ControlOut(REQ_SET_TIME, 0, 0, record, sizeof record));
}

TEST_F(SimRecords, TailWarmerApproachesItsSetPointAndCoolsWhenSwitchedOff) {
    DeviceStatus s = Status();
    EXPECT_TRUE(s.heaterPresent);
    EXPECT_TRUE(s.heaterEnabled);
    EXPECT_EQ(s.setPoint, 350);
    // Although enabled with a set point of 350, the warmer starts near 220, the level it returns
    // to at the end once switched off.
    EXPECT_NEAR(s.temperature, 220, 2);

    std::uint8_t request[HEATER_REQUEST_SIZE];
    EncodeHeaterRequest(true, 380, request);
    ASSERT_TRUE(m_handle->ControlOut(REQ_SET_HEATER, 0, 0, request, sizeof request));
    m_clock.AdvanceMs(30000);
    s = Status();
    EXPECT_EQ(s.setPoint, 380);
    // The two bounds after 30 s rule out both a warmer that does not move and one that jumps
    // straight to its set point.
    EXPECT_GT(s.temperature, 250);
    EXPECT_LT(s.temperature, 370);
    EXPECT_TRUE(s.highlighted); // still well below the set point
    int last = s.temperature;
    for (int i = 0; i < 10; ++i) {
        m_clock.AdvanceMs(60000);
        s = Status();
        EXPECT_GE(s.temperature, last); // it approaches, never overshoots
        EXPECT_LE(s.temperature, 380);
        // Carrying the reading forward compares each minute with the one before, so a dip between
        // two steps fails even if the final value is right.
        last = s.temperature;
    }
    EXPECT_NEAR(s.temperature, 380, 2);
    EXPECT_FALSE(s.highlighted);

    EncodeHeaterRequest(false, HEATER_OFF, request);
    ASSERT_TRUE(m_handle->ControlOut(REQ_SET_HEATER, 0, 0, request, sizeof request));
    // Ten minutes is long enough to fall from about 380 to within 3 of the resting level.
    m_clock.AdvanceMs(600000);
    s = Status();
    EXPECT_FALSE(s.heaterEnabled);
    EXPECT_EQ(s.setPoint, HEATER_OFF);
    EXPECT_NEAR(s.temperature, 220, 3);

    // Outside the warmer's range: refused.
    EncodeHeaterRequest(true, 450, request);
    EXPECT_FALSE(m_handle->ControlOut(REQ_SET_HEATER, 0, 0, request, sizeof request));

    m_monitor->SetHeaterPresent(false);
    EXPECT_FALSE(Status().heaterPresent);
}

TEST_F(SimRecords, VersionRequestAnswersOnTheInPipeAndThePcVersionIsKept) {
    // Empties the pipe first, so that whatever the next Drain returns was queued after the
    // request.
    Drain();
    // The request carries no data and returns none itself. Its answer is a separate packet, which
    // has to be read from the pipe.
    ASSERT_TRUE(m_handle->ControlOut(REQ_GET_VERSION, 0, 0, nullptr, 0));
    auto packets = Drain();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().Type(), PKT_DEV_VER);
    std::string text =
        DecodeVersionPacket(packets.back().bytes.data(), packets.back().bytes.size());
    EXPECT_EQ(text, SIM_DEFAULT_VERSION);
    char last = text.back();
    EXPECT_TRUE(last >= '2' && last <= '8'); // selects the long animal layout

    m_monitor->SetVersion("NX-7B TEST 2.0A");
    ASSERT_TRUE(m_handle->ControlOut(REQ_GET_VERSION, 0, 0, nullptr, 0));
    packets = Drain();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(DecodeVersionPacket(packets.back().bytes.data(), packets.back().bytes.size()),
              "NX-7B TEST 2.0A");

    std::uint8_t pc[PACKET_SIZE];
    EncodeVersionPacket(PKT_PC_VER, "Tenvra7BU1.0.2.0", pc);
    // The PC's version travels the other way as an ordinary packet, not as a control request.
    ASSERT_TRUE(m_handle->WritePacket(pc, sizeof pc));
    EXPECT_EQ(m_monitor->PcVersion(), "Tenvra7BU1.0.2.0");
}

TEST_F(SimRecords, AnimalRecordIsStoredAndReturnedInTheLayoutOfItsVersion) {
    // The last character decides the layout: '5' lies within '2' to '8' and gives the long one,
    // 'A' gives the short one.
    for (const char* version : {"NX-7B SIM 1.05", "NX-7B SIM 1.0A"}) {
        SCOPED_TRACE(version);
        m_monitor->SetVersion(version);
        // The packet does not say which layout it uses. Both sides derive it from the version
        // text, so SetVersion must come before the record is encoded.
        const bool longLayout = IsLongAnimalLayout(version);
        AnimalInfo info;
        info.animalNo = "A0042";
        info.studyNo = "S7";
        info.weight = "25.1g";
        info.sexAge = "M 8w";
        info.comment = "tail warmed 5 min";
        std::uint8_t out[PACKET_SIZE] = {PKT_ANIMAL};
        EncodeAnimalPacket(info, longLayout, out);
        ASSERT_TRUE(m_handle->WritePacket(out, sizeof out));

        Drain();
        std::uint8_t ask[ANIMAL_REQUEST_SIZE] = {};
        ASSERT_TRUE(m_handle->ControlOut(REQ_GET_ANIMAL, 0, 0, ask, sizeof ask));
        auto packets = Drain();
        ASSERT_FALSE(packets.empty());
        const auto& p = packets.back();
        ASSERT_EQ(p.Type(), PKT_ANIMAL);
        AnimalInfo back = DecodeAnimalPacket(p.bytes.data(), p.bytes.size(), longLayout);
        // The short layout keeps only the last three characters of the animal number, so "A0042"
        // comes back as "042". The other fields fit both layouts.
        EXPECT_EQ(back.animalNo, longLayout ? "A0042" : "042");
        EXPECT_EQ(back.studyNo, "S7");
        EXPECT_EQ(back.weight, "25.1g");
        EXPECT_EQ(back.sexAge, "M 8w");
        EXPECT_EQ(back.comment, "tail warmed 5 min");
    }
    // Edited on the monitor itself.
    AnimalInfo panel;
    panel.animalNo = "77";
    m_monitor->SetAnimalInfo(panel);
    EXPECT_EQ(m_monitor->GetAnimalInfo().animalNo, "77");
}

TEST_F(SimRecords, UnknownOrMisdirectedRequestsStallAndCommandsAreRecorded) {
    std::uint8_t b[8] = {};
    // A start value other than 0 proves that the stalled request sets the count itself.
    std::size_t actual = 99;
    EXPECT_FALSE(m_handle->ControlIn(2, 0, 0, b, 8, &actual));
    EXPECT_EQ(actual, 0u);
    EXPECT_FALSE(m_handle->ControlIn(REQ_SET_MENU, 0, 0, b, 8, &actual)); // an OUT request
    EXPECT_FALSE(m_handle->ControlOut(REQ_GET_STATE, 0, 0, b, 1));        // an IN request
    EXPECT_FALSE(m_handle->ControlOut(REQ_SEND_CMD, CMD_KEY_START, 1, nullptr, 0)); // wIndex 1
    ASSERT_TRUE(Command(CMD_LINK));
    ASSERT_TRUE(Command(CR_RESTARTVIEW));
    ASSERT_TRUE(Command(CMD_LINK));
    EXPECT_EQ(m_monitor->LinkCommands(), 2);
    // The exact list shows that order and repeats are kept, and that the stalled CMD_KEY_START
    // above left no entry.
    EXPECT_EQ(m_monitor->Commands(), (std::vector<int>{CMD_LINK, CR_RESTARTVIEW, CMD_LINK}));
}

TEST_F(SimRecords, TheCommandLogKeepsTheLatestCodesOnlyAndCountsThemAll) {
    // A monitor that runs for days hears the link command once a second: the log must not
    // grow with it.
    const std::size_t sent = SIM_COMMAND_LOG_SIZE + 500;
    for (std::size_t i = 0; i < sent; ++i) {
        // Only the last command differs, so finding it at the back of the log proves that the
        // newest codes are the ones kept.
        ASSERT_TRUE(Command(i + 1 == sent ? CR_RESTARTVIEW : CMD_LINK));
    }
    EXPECT_EQ(m_monitor->CommandCount(), sent);
    const std::vector<int> kept = m_monitor->Commands();
    ASSERT_EQ(kept.size(), SIM_COMMAND_LOG_SIZE);
    EXPECT_EQ(kept.back(), CR_RESTARTVIEW);
    // Link commands are counted as they arrive. Counting them in the kept log would give
    // SIM_COMMAND_LOG_SIZE - 1 instead.
    EXPECT_EQ(m_monitor->LinkCommands(), static_cast<int>(sent - 1));
}
