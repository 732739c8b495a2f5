/*
 * Checks how a result block from the monitor becomes readable values and how its text is
 * converted. One test encodes a block with EncodeResultBlock and loads it into a CMeasureResult,
 * so the encoder and Load must agree on the layout. The others cover the rounding of half units
 * and the conversion between the monitor's single-byte text and UTF-8.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "data/measure_result.h"
#include "data/monitor_text.h"

TEST(MeasureResult, HalfToUnitRoundsHalvesAwayFromZero) {
    // 241 halves are 120.5 and give 121, and -3 halves are -1.5 and give -2; plain integer
    // division would give 120 and -1.
    const int cases[][2] = {{241, 121}, {-3, -2}, {-2, -1}, {-1, -1},         {0, 0},
                            {1, 1},     {2, 1},   {3, 2},   {-32768, -16384}, {32767, 16384}};
    for (const auto& c : cases) {
        EXPECT_EQ(HalfToUnit(c[0]), c[1]) << c[0];
    }
}

TEST(MeasureResult, LoadTakesEveryFieldAndEndsThePulseListAtZero) {
    ResultBlock in;
    in.sbp = 241;
    in.mbp = -3;
    in.dbp = 2;
    in.rate = 450;
    in.mark1 = 1200;
    in.mark2 = 2400;
    in.extra = -5;
    in.store = 1;
    in.extraByte = 0x99;
    in.number = 7;
    in.error = 5;
    in.stamp = "240615093045";
    const std::int16_t marks[] = {300, 450, 600, 0, 900, 1000};
    std::memcpy(in.pulseMarks, marks, sizeof marks);
    // Nonzero marks behind the zero at index 3 make the test fail if Load copies past the end of
    // the list.
    for (int i = 10; i < RESULT_PULSE_MARKS; ++i) {
        in.pulseMarks[i] = 3000;
    }
    std::uint8_t block[RESULT_BLOCK_SIZE];
    EncodeResultBlock(in, block);

    CMeasureResult r;
    EXPECT_EQ(r.GetStamp(), "");
    r.Load(block);
    EXPECT_EQ(r.GetSbp(), 241);
    EXPECT_EQ(r.GetMbp(), -3);
    EXPECT_EQ(r.GetDbp(), 2);
    EXPECT_EQ(r.GetRate(), 450);
    EXPECT_EQ(r.GetMark1(), 1200);
    EXPECT_EQ(r.GetMark2(), 2400);
    EXPECT_EQ(r.GetExtra(), -5);
    EXPECT_EQ(r.GetStore(), 1);
    EXPECT_EQ(r.GetExtraByte(), 0x99);
    EXPECT_EQ(r.GetNumber(), 7);
    EXPECT_EQ(r.GetError(), 5);
    EXPECT_EQ(r.GetStamp(), "240615093045");
    const std::int16_t* p = r.GetPulseMarks();
    EXPECT_EQ(p[0], 300);
    EXPECT_EQ(p[2], 600);
    for (int i = 3; i < PULSE_MARKS_SIZE; ++i) {
        ASSERT_EQ(p[i], 0) << i;
    }
}

TEST(MonitorText, EightBitBytesRoundTripThroughUtf8) {
    std::string all;
    for (int c = 1; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    std::string utf8 = MonitorToUtf8(all);
    // Bytes 1..127 stay one byte each and 128..255 take two, 383 in all.
    EXPECT_EQ(utf8.size(), 127u + 2 * 128u);
    EXPECT_EQ(Utf8ToMonitor(utf8), all);
    EXPECT_EQ(MonitorToUtf8("\xB5g"), "\xC2\xB5g");
    // What the monitor cannot hold becomes "?": beyond Latin-1, or broken sequences.
    EXPECT_EQ(Utf8ToMonitor("a\xE2\x82\xAC"
                            "b"),
              "a?b");                                  // euro sign
    // A whole four-byte sequence gives one "?", not one for each byte.
    EXPECT_EQ(Utf8ToMonitor("\xF0\x9F\x90\x81"), "?"); // a mouse
    EXPECT_EQ(Utf8ToMonitor("x\xC3"), "x?");           // cut short
    EXPECT_EQ(Utf8ToMonitor("\x80z"), "?z");           // stray continuation
    EXPECT_EQ(Utf8ToMonitor("\xC0\x80z"), "?z");       // over-long zero
}
