/*
 * Checks the packet code in both directions on hand-written bytes: packet types, live samples,
 * three-part result blocks, animal data and version texts. The packet decoders are given the
 * number of bytes read beside the buffer, so short and empty transfers are tried as well as full
 * ones. What an encoder writes is decoded again or compared byte for byte, which keeps the two
 * sides from drifting apart. The tests share no state, but within a test a buffer is often used
 * again with its old contents, and there the order of the steps matters.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "device/packets.h"

namespace {

using Packet = std::uint8_t[PACKET_SIZE];

} // namespace

// The high nibble is ignored, so 0xF4 is as much a live packet as 0x04. A low nibble of 15 is read
// as 1, which makes 0x0F and 0x01 the same type, while 9 and 0 come back as they are.
TEST(Packets, TypeIsTheLowNibbleWithFifteenAsOne) {
    const struct {
        std::uint8_t byte0;
        int type;
    } cases[] = {{0x04, PKT_LIVE},
                 {0xF4, PKT_LIVE},
                 {0x05, PKT_RESULT_C},
                 {0x0F, PKT_ID_MENU},
                 {0x01, PKT_ID_MENU},
                 {0x09, 9},
                 {0x00, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(PacketType(&c.byte0, 1), c.type) << int(c.byte0);
    }
    // The byte holds a live type, so PKT_NONE can only come from the length of 0: with nothing
    // read, the byte must not count.
    std::uint8_t any = 4;
    EXPECT_EQ(PacketType(&any, 0), PKT_NONE);
}

// Bits 12 to 15 are dropped before bit 11 is taken as the sign. 0xF123 becomes 0x123, which is
// 291; 0x1800 becomes 0x800, which is 2048 - 4096 = -2048.
TEST(Packets, SampleWordsAreTwelveBitTwosComplement) {
    const struct {
        std::uint16_t word;
        std::int16_t value;
    } cases[] = {{0x0800, -2048}, {0x07FF, 2047}, {0xF123, 291},
                 {0x0FFF, -1},    {0x0000, 0},    {0x1800, -2048}};
    for (const auto& c : cases) {
        EXPECT_EQ(WidenSample(c.word), c.value) << std::hex << c.word;
    }
}

// The low 15 bits are the position. Start needs bit 15 together with position 0, so 0x8005 is
// plain position 5 and 0x0000 is no start either. Positions up to 3999 are accepted; 0x0FA0, which
// is 4000, is the first one refused.
TEST(Packets, LivePositionWordSetsPositionAndStart) {
    const struct {
        std::uint16_t word;
        bool ok;
        int position;
        bool start;
    } cases[] = {{0x8000, true, 0, true},      {0x8005, true, 5, false},
                 {0x0000, true, 0, false},     {0x0F9F, true, 3999, false},
                 {0x0FA0, false, 4000, false}, {0xFFFF, false, 0x7FFF, false}};
    for (const auto& c : cases) {
        Packet raw = {PKT_LIVE, 0, std::uint8_t(c.word >> 8), std::uint8_t(c.word)};
        LivePacket p;
        EXPECT_EQ(DecodeLivePacket(raw, PACKET_SIZE, p), c.ok) << std::hex << c.word;
        // Position and start are filled in even when the packet is refused: 0xFFFF fails, yet
        // still reports position 0x7FFF.
        EXPECT_EQ(p.position, c.position);
        EXPECT_EQ(p.start, c.start);
    }
}

TEST(Packets, LiveFieldsAndPairsDecodeBigEndian) {
    // Bytes 0, 1 and 7 carry extra high nibbles that must be masked off: 0xF3 declares 3 pairs and
    // 0xA5 gives sense 5. Bytes 4 and 5 make the heart rate, 0x012C = 300. Pairs start at byte 8
    // and take four bytes each, press before osc.
    Packet raw = {0x14, 0xF3, 0x80, 0x00, 0x01, 0x2C,
                  7,    0xA5, 0x08, 0x00, 0x07, 0xFF, // pair 0: -2048, 2047
                  0xF1, 0x23, 0x0F, 0xFF,             // pair 1: 291, -1
                  0x00, 0x10, 0x00, 0x20};
    LivePacket p;
    ASSERT_TRUE(DecodeLivePacket(raw, PACKET_SIZE, p));
    EXPECT_EQ(p.declaredPairs, 3);
    EXPECT_EQ(p.pairs, 3);
    EXPECT_TRUE(p.start);
    EXPECT_EQ(p.heartRate, 300);
    EXPECT_EQ(p.error, 7);
    EXPECT_EQ(p.sense, 5);
    const std::int16_t press[] = {-2048, 291, 16}, osc[] = {2047, -1, 32};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.press[i], press[i]);
        EXPECT_EQ(p.osc[i], osc[i]);
    }

    // What the monitor's side encodes reads back the same.
    Packet again;
    // The new packet starts uninitialised, so the checks below hold only if the encoder writes
    // each byte the decoder reads.
    EncodeLivePacket(p, again);
    LivePacket q;
    ASSERT_TRUE(DecodeLivePacket(again, PACKET_SIZE, q));
    EXPECT_EQ(q.positionWord, 0x8000);
    EXPECT_EQ(q.heartRate, 300);
    EXPECT_EQ(q.sense, 5);
    // The whole arrays are compared, not just the three pairs in use, so entries past the last
    // pair must agree too.
    EXPECT_EQ(std::memcmp(q.press, p.press, sizeof p.press), 0);
    EXPECT_EQ(std::memcmp(q.osc, p.osc, sizeof p.osc), 0);
}

// The count is the smallest of the declared pairs, the 14 that fit a packet, (64 - 8) / 4, and the
// whole pairs in the transfer. 20 bytes hold (20 - 8) / 4 = 3 pairs, 23 still hold 3 because a
// partial pair is not counted, and 24 hold 4. A transfer of 4 bytes is accepted with no pairs,
// while an empty one fails.
TEST(Packets, LivePairsAreLimitedToTheBytesRead) {
    const struct {
        int declared;
        std::size_t length;
        int pairs;
        bool ok;
    } cases[] = {{14, 64, 14, true}, {15, 64, 14, true}, {5, 20, 3, true}, {5, 23, 3, true},
                 {5, 24, 4, true},   {3, 4, 0, true},    {3, 0, 0, false}, {0, 64, 0, true}};
    for (const auto& c : cases) {
        // All zeros give position word 0, which is valid, so only the length can make a row fail.
        Packet raw = {};
        raw[0] = PKT_LIVE;
        raw[1] = std::uint8_t(c.declared);
        raw[4] = 0x01; // heart rate survives a transfer of 6 bytes or more only
        raw[5] = 0x02;
        LivePacket p;
        EXPECT_EQ(DecodeLivePacket(raw, c.length, p), c.ok) << c.declared << "/" << c.length;
        EXPECT_EQ(p.pairs, c.pairs) << c.declared << "/" << c.length;
        EXPECT_EQ(p.heartRate, c.length >= 6 ? 0x0102 : 0);
    }
}

// A packet carries 62 bytes of the block from its byte 2 on, so the parts start at 0, 62 and 124.
// The last part is the one that reports the block as complete.
TEST(Packets, ResultPartsLandAtTheirOffsets) {
    std::uint8_t block[RESULT_BLOCK_SIZE];
    std::memset(block, 0xEE, sizeof block);
    const struct {
        int type;
        int offset;
        int outcome;
    } cases[] = {{PKT_RESULT_A, 0, RESULT_PART_PLACED},
                 {PKT_RESULT_B, 62, RESULT_PART_PLACED},
                 {PKT_RESULT_C, 124, RESULT_PART_COMPLETE}};
    for (const auto& c : cases) {
        EXPECT_EQ(ResultPartOffset(c.type), c.offset);
        Packet raw = {std::uint8_t(c.type), 0x77};
        for (std::size_t i = 2; i < PACKET_SIZE; ++i) {
            // The type goes into the high nibble so that the three parts differ; one placed at
            // another's offset would fail the comparison.
            raw[i] = std::uint8_t(c.type * 16 + i % 16);
        }
        EXPECT_EQ(PlaceResultPart(raw, PACKET_SIZE, block), c.outcome);
        EXPECT_EQ(std::memcmp(block + c.offset, raw + 2, RESULT_PART_SIZE), 0);
    }
    // Not a result part: the block is left alone.
    std::uint8_t copy[RESULT_BLOCK_SIZE];
    // Taken once all three parts are in place. It shows that the calls below change nothing, and
    // later gives the bytes that stood there before the short part.
    std::memcpy(copy, block, sizeof block);
    Packet live = {PKT_LIVE};
    EXPECT_EQ(PlaceResultPart(live, PACKET_SIZE, block), RESULT_PART_NONE);
    EXPECT_EQ(PlaceResultPart(live, 0, block), RESULT_PART_NONE);
    EXPECT_EQ(ResultPartOffset(PKT_LIVE), -1);
    EXPECT_EQ(std::memcmp(copy, block, sizeof block), 0);

    // A short part places zeros past the transfer's end, never the previous bytes.
    Packet shortB = {PKT_RESULT_B, 0, 0x11, 0x22};
    // Of the 4 bytes read, two are the header, so only block bytes 62 and 63 receive data and 64
    // to 123 are cleared.
    EXPECT_EQ(PlaceResultPart(shortB, 4, block), RESULT_PART_PLACED);
    EXPECT_EQ(block[62], 0x11);
    EXPECT_EQ(block[63], 0x22);
    for (std::size_t i = 64; i < 124; ++i) {
        ASSERT_EQ(block[i], 0) << i;
    }
    // The clearing must stop at the part's own end: byte 124 already belongs to the third part.
    EXPECT_EQ(block[124], copy[124]);
}

// Two-byte fields are big-endian, and the signed ones show it in their values: 0xFFFD reads as -3
// and 0x8001 as -32767.
TEST(Packets, ResultBlockFieldsSitWhereTheMonitorPutsThem) {
    std::uint8_t block[RESULT_BLOCK_SIZE] = {};
    block[0] = 0x00, block[1] = 0xF1;                              // SBP 241
    block[2] = 0xFF, block[3] = 0xFD;                              // MBP -3
    block[4] = 0x00, block[5] = 0x02;                              // DBP 2
    block[6] = 0x01, block[7] = 0x90;                              // HR 400
    block[8] = 0x03, block[9] = 0xE8;                              // mark1 1000
    block[10] = 0x07, block[11] = 0xD0;                            // mark2 2000
    block[12] = 0x80, block[13] = 0x01;                            // extra
    block[15] = 1, block[16] = 0x42, block[18] = 9, block[20] = 9; // 18 and 20 unused
    block[22] = 0x00, block[23] = 0x2A;                            // number 42
    block[25] = 16;                                                // error
    std::memcpy(block + 26, "240615093045", 12);
    block[62] = 0x00, block[63] = 0x64; // pulse marks 100, 200, 0
    block[64] = 0x00, block[65] = 0xC8;

    ResultBlock r;
    DecodeResultBlock(block, r);
    EXPECT_EQ(r.sbp, 241);
    EXPECT_EQ(r.mbp, -3);
    EXPECT_EQ(r.dbp, 2);
    EXPECT_EQ(r.rate, 400);
    EXPECT_EQ(r.mark1, 1000);
    EXPECT_EQ(r.mark2, 2000);
    EXPECT_EQ(r.extra, -32767);
    EXPECT_EQ(r.store, 1);
    EXPECT_EQ(r.extraByte, 0x42);
    EXPECT_EQ(r.number, 42);
    EXPECT_EQ(r.error, 16);
    EXPECT_EQ(r.stamp, "240615093045");
    EXPECT_EQ(r.pulseMarks[0], 100);
    EXPECT_EQ(r.pulseMarks[1], 200);
    EXPECT_EQ(r.pulseMarks[2], 0);

    // The monitor's side writes the same bytes (bytes 18 and 20 are not the program's).
    block[18] = block[20] = 0;
    std::uint8_t again[RESULT_BLOCK_SIZE];
    // The target is uninitialised and compared in full, so the encoder has to write the unused
    // bytes between the fields as zeros too.
    EncodeResultBlock(r, again);
    EXPECT_EQ(std::memcmp(block, again, sizeof block), 0);

    // Split into its three packets and placed again, the block is whole.
    std::uint8_t rebuilt[RESULT_BLOCK_SIZE] = {};
    // The type written by EncodeResultPart is what PlaceResultPart later uses to find the offset,
    // so it is checked before the part is placed.
    for (int type : {PKT_RESULT_A, PKT_RESULT_B, PKT_RESULT_C}) {
        Packet part;
        EncodeResultPart(block, type, part);
        EXPECT_EQ(PacketType(part, PACKET_SIZE), type);
        PlaceResultPart(part, PACKET_SIZE, rebuilt);
    }
    EXPECT_EQ(std::memcmp(block, rebuilt, sizeof block), 0);
}

// The stamp's field is bytes 26 to 37. Eleven digits fill 26 to 36 and the zero at 37 ends the
// text; reading on would bring in the X.
TEST(Packets, ResultStampEndsAtAZeroByte) {
    std::uint8_t block[RESULT_BLOCK_SIZE] = {};
    std::memcpy(block + 26, "24061509304", 11);
    std::memcpy(block + 38, "X", 1); // byte 38 lies outside the stamp
    ResultBlock r;
    DecodeResultBlock(block, r);
    EXPECT_EQ(r.stamp, "24061509304");
}

// Of the last characters tried, 2 and 8 select the long layout; 0, 1, 9, a letter, a dash and an
// empty text select the short one. A plain "2 or later" test would therefore get V1.09 wrong.
TEST(Packets, AnimalLayoutFollowsTheVersionsLastCharacter) {
    const struct {
        const char* version;
        bool longLayout;
    } cases[] = {{"NX-7B V1.02", true}, {"V8", true},     {"V1.09", false}, {"V1.0A", false},
                 {"V1.01", false},      {"V1.00", false}, {"-----", false}, {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsLongAnimalLayout(c.version), c.longLayout) << c.version;
    }
    EXPECT_FALSE(IsLongAnimalLayout(DEVICE_VERSION_NONE));
}

// The two numbers keep their last characters, 8 in the long layout and 3 in the short one. Weight
// and comment keep their first 8 and 32 instead.
TEST(Packets, AnimalFieldsKeepTheRightEndsInBothLayouts) {
    AnimalInfo in{"ABCDEFGHIJKL", "123456789012", "25.5g-heavy", "M/12wk", ""};
    in.comment = "0123456789abcdefghijklmnopqrstuvWXYZ1234"; // 40 characters
    const struct {
        bool longLayout;
        const char* animal;
        const char* study;
        const char* comment;
    } cases[] = {{true, "EFGHIJKL", "56789012", "0123456789abcdefghijklmnopqrstuv"},
                 {false, "JKL", "012", "0123456789abcdefghijklmnopqrstuv"}};
    for (const auto& c : cases) {
        Packet raw;
        // The fill plays the part of an earlier packet's bytes: any that the encoder left in place
        // would show up in the fields or after them.
        std::memset(raw, 0xAB, sizeof raw);
        raw[0] = 0x36;
        EncodeAnimalPacket(in, c.longLayout, raw);
        EXPECT_EQ(raw[0], 0x36) << "byte 0 keeps the monitor's high bits";
        AnimalInfo out = DecodeAnimalPacket(raw, PACKET_SIZE, c.longLayout);
        EXPECT_EQ(out.animalNo, c.animal);
        EXPECT_EQ(out.studyNo, c.study);
        EXPECT_EQ(out.weight, "25.5g-he");
        EXPECT_EQ(out.sexAge, "M/12wk");
        EXPECT_EQ(out.comment, c.comment);
        if (!c.longLayout) {
            // The short layout's fields end at byte 54, and the rest of the packet must be
            // cleared, not left at 0xAB.
            for (std::size_t i = 55; i < PACKET_SIZE; ++i) {
                EXPECT_EQ(raw[i], 0) << i;
            }
        }
    }
    // Before the monitor has sent any animal packet byte 0 is 0: the packet still goes out
    // as type 6, or the monitor would not take it.
    Packet none = {};
    EncodeAnimalPacket(in, true, none);
    EXPECT_EQ(PacketType(none, PACKET_SIZE), PKT_ANIMAL);
}

// The comment starts at byte 33, so 31 characters reach byte 63 and the next has no byte of its
// own. Its bits go, highest first, into bit 7 of bytes 56 to 63: 0x55 sets that bit in 57, 59, 61
// and 63.
TEST(Packets, LongLayoutPacksTheThirtySecondCharacterIntoTopBits) {
    AnimalInfo in;
    in.comment = std::string(31, 'a') + "\x55"; // 0b01010101
    Packet raw = {PKT_ANIMAL};
    EncodeAnimalPacket(in, true, raw);
    for (std::size_t i = 0; i < 8; ++i) {
        bool bit = (0x55 >> (7 - i)) & 1;
        EXPECT_EQ((raw[56 + i] & 0x80) != 0, bit) << 56 + i;
        EXPECT_EQ(raw[56 + i] & 0x7F, 'a');
    }
    EXPECT_EQ(DecodeAnimalPacket(raw, PACKET_SIZE, true).comment, in.comment);

    // Thirty-one characters leave the top bits clear.
    in.comment = std::string(31, 'b');
    // The buffer still has top bits set from the encoding before, so this fails if the encoder
    // only sets bits and does not clear them.
    EncodeAnimalPacket(in, true, raw);
    for (std::size_t i = 56; i < PACKET_SIZE; ++i) {
        EXPECT_EQ(raw[i], 'b');
    }
    EXPECT_EQ(DecodeAnimalPacket(raw, PACKET_SIZE, true).comment, in.comment);

    // Eight-bit characters where only seven bits fit become "?".
    in.comment = std::string(23, 'c') + "\xE9" + std::string(7, 'd') + "\xC4";
    // Character 24 lies at byte 33 + 23 = 56, the first whose top bit is taken. Without the
    // replacement 0xE9 would lose that bit and read back as 0x69, an "i".
    EncodeAnimalPacket(in, true, raw);
    EXPECT_EQ(DecodeAnimalPacket(raw, PACKET_SIZE, true).comment,
              std::string(23, 'c') + "?" + std::string(7, 'd') + "?");
    // Before character 24 any byte value passes.
    in.comment = "\xE9t\xE9";
    // This text is shorter than the one already in the buffer, so what remains of the old one must
    // be wiped or it would read back after it.
    EncodeAnimalPacket(in, true, raw);
    EXPECT_EQ(DecodeAnimalPacket(raw, PACKET_SIZE, true).comment, in.comment);
}

TEST(Packets, AnimalReadOfShortOrOddPackets) {
    Packet raw;
    std::memset(raw, 0xFF, sizeof raw);
    raw[0] = PKT_ANIMAL;
    // Every byte set: the long layout clears bit 7 of character 32 and of bytes 56-63.
    AnimalInfo full = DecodeAnimalPacket(raw, PACKET_SIZE, true);
    EXPECT_EQ(full.animalNo, std::string(8, '\xFF'));
    EXPECT_EQ(full.comment, std::string(23, '\xFF') + std::string(9, '\x7F'));
    // A transfer of 12 bytes: the rest reads as zero.
    AnimalInfo part = DecodeAnimalPacket(raw, 12, true);
    EXPECT_EQ(part.animalNo, std::string(8, '\xFF'));
    // The animal number fills bytes 1 to 8, so the study number gets only bytes 9, 10 and 11 of
    // the transfer.
    EXPECT_EQ(part.studyNo, std::string(3, '\xFF'));
    EXPECT_EQ(part.weight, "");
    EXPECT_EQ(part.comment, "");
    // Character 32 without a full comment before it is not joined to the text.
    Packet gap = {PKT_ANIMAL};
    std::memcpy(gap + 33, "short", 5);
    // This sets the lowest bit of character 32 and puts an x in place 31. The zero at byte 38 ends
    // the text before both.
    gap[63] = 0x80 | 'x';
    EXPECT_EQ(DecodeAnimalPacket(gap, PACKET_SIZE, true).comment, "short");
}

TEST(Packets, VersionTextsBothWays) {
    Packet dev;
    EncodeVersionPacket(PKT_DEV_VER, "NX-7B Ver 1.02", dev);
    EXPECT_EQ(dev[0], PKT_DEV_VER);
    EXPECT_EQ(DecodeVersionPacket(dev, PACKET_SIZE), "NX-7B Ver 1.02");
    // Byte 0 is the type, so 6 bytes leave five characters and 1 byte leaves none. A length of 0
    // must not wrap round when the type byte is subtracted.
    EXPECT_EQ(DecodeVersionPacket(dev, 6), "NX-7B");
    EXPECT_EQ(DecodeVersionPacket(dev, 1), "");
    EXPECT_EQ(DecodeVersionPacket(dev, 0), "");

    // A full transfer without a zero keeps all 63 bytes.
    Packet full;
    std::memset(full, 'v', sizeof full);
    full[0] = PKT_DEV_VER;
    EXPECT_EQ(DecodeVersionPacket(full, PACKET_SIZE), std::string(63, 'v'));

    Packet pc;
    // 70 characters are cut to the 63 that fit, which leaves no room for a closing zero; the
    // decoder then stops at the packet's end.
    EncodeVersionPacket(PKT_PC_VER, std::string(70, 'p'), pc);
    EXPECT_EQ(pc[0], PKT_PC_VER);
    EXPECT_EQ(DecodeVersionPacket(pc, PACKET_SIZE), std::string(63, 'p'));
    // The packet is still full of p, so the shorter text needs zeros behind it. The cast below
    // reads up to the first zero and depends on that.
    EncodeVersionPacket(PKT_PC_VER, "1.0.0.1", pc);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pc + 1)), "1.0.0.1");
    EXPECT_EQ(pc[63], 0);
}
