/*
 * Checks the sample compression in both directions: exact bytes for a small example, sizes for
 * long runs, round trips at the limits of the codes, and refusal of malformed blocks. A block
 * starts with its own length and the first sample, two bytes each, low byte first, and the
 * differences between neighbouring samples follow. RoundTrip decodes what CompressSamples made and
 * also requires the decoder to consume the whole block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "data/sample_codec.h"

namespace {

std::vector<std::int16_t> RoundTrip(const std::vector<std::int16_t>& x,
                                    const std::vector<std::uint8_t>& block) {
    // The filler makes a sample the decoder failed to write show up as a mismatch, unless 0x5555
    // was expected there.
    std::vector<std::int16_t> back(x.size(), 0x5555);
    const char* error = nullptr;
    EXPECT_EQ(DecompressSamples(block.data(), block.size(), back.data(),
                                static_cast<int>(back.size()), &error),
              block.size())
        << (error ? error : "");
    return back;
}

TEST(SampleCodec, WorkedExampleEncodesAsDocumented) {
    std::vector<std::int16_t> x = {100, 100, 140, 137};
    std::vector<std::uint8_t> block = CompressSamples(x.data(), 4);
    // The differences are 0, 40 and -3. 0x03 heads a run of one nibble (1 * 2 + 1), 0x00A0 is 40 *
    // 4 as a two-byte code, and the last nibble 0xD is -3 in four bits.
    EXPECT_EQ(block, (std::vector<std::uint8_t>{0x0A, 0x00, 0x64, 0x00, 0x03, 0x00, 0xA0, 0x00,
                                                0x03, 0x0D}));
    EXPECT_EQ(RoundTrip(x, block), x);
}

TEST(SampleCodec, SmallDifferencesPackIntoFullNibbleRuns) {
    std::vector<std::int16_t> x(4000);
    x[0] = -40;
    for (int i = 1; i < 4000; ++i) {
        x[i] = static_cast<std::int16_t>(x[i - 1] + (i % 15) - 7); // every d in -7..7
    }
    std::vector<std::uint8_t> block = CompressSamples(x.data(), 4000);
    // The 3999 differences are 31 * 127 + 62, so the size is 4 + 31 * 65 + 32 = 2051.
    ASSERT_EQ(block.size(), 2051u); // 31 runs of 127 nibbles (65 bytes), one of 62 (32 bytes)
    EXPECT_EQ(block[0] | (block[1] << 8), 2051);
    EXPECT_EQ(block[4], 0xFF); // a full run's head
    EXPECT_EQ(block[4 + 31 * 65], 62 * 2 + 1);
    EXPECT_EQ(RoundTrip(x, block), x);
}

TEST(SampleCodec, EveryCodeKindRoundTripsAtItsLimits) {
    // Differences at each code's edges, and the widest 12-bit steps (+4095, -4095).
    std::vector<int> steps = {0,  7,   -7,   8,   -8,   31,    -31,  32,   -32,
                              -1, 100, -100, 600, -600, -2047, 4095, -4095};
    // The running sum stays within 12 bits: it reaches -2048 after the step of -2047, then 2047,
    // then -2048 again.
    std::vector<std::int16_t> x = {0};
    for (int d : steps) {
        x.push_back(static_cast<std::int16_t>(x.back() + d));
    }
    EXPECT_EQ(RoundTrip(x, CompressSamples(x.data(), static_cast<int>(x.size()))), x);

    // Random 12-bit recordings mixing all three codes and runs broken at every length.
    std::mt19937 rng(42);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::int16_t> r(4000);
        std::uniform_int_distribution<int> pick(0, 9), small(-7, 7), any(-2048, 2047);
        int v = any(rng);
        for (std::int16_t& s : r) {
            int k = pick(rng);
            // Six picks in ten take a small step, three jump to a value in -128..127 and one to
            // anywhere in the 12-bit range; the clamp keeps small steps inside that range.
            v = k < 6 ? std::clamp(v + small(rng), -2048, 2047) : k < 9 ? any(rng) / 16 : any(rng);
            s = static_cast<std::int16_t>(v);
        }
        std::vector<std::uint8_t> block = CompressSamples(r.data(), 4000);
        // At worst each of the 3999 differences takes two bytes after the four-byte head: 4 + 2 *
        // 3999 = 8002.
        EXPECT_LE(block.size(), 8002u);
        EXPECT_EQ(RoundTrip(r, block), r);
    }
}

TEST(SampleCodec, MalformedBlocksAreRejectedWithAReason) {
    std::vector<std::int16_t> x = {100, 100, 140, 137};
    std::vector<std::uint8_t> good = CompressSamples(x.data(), 4);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"shorter than its head", {0x0A, 0x00, 0x64}},
        {"length below the head", {0x02, 0x00, 0x64, 0x00}},
        {"length past the data", {0x0B, 0x00, 0x64, 0x00, 0x03, 0x00, 0xA0, 0x00, 0x03, 0x0D}},
        {"ends before the last sample", {0x08, 0x00, 0x64, 0x00, 0x03, 0x00, 0xA0, 0x00}},
        {"nibble run of 0", {0x06, 0x00, 0x64, 0x00, 0x01, 0x00}},
        {"nibble run past the samples", {0x06, 0x00, 0x64, 0x00, 0x09, 0x00}},
        {"long code cut in half", {0x07, 0x00, 0x64, 0x00, 0x03, 0x00, 0xA0}},
        {"bytes left after the samples",
         {0x0B, 0x00, 0x64, 0x00, 0x03, 0x00, 0xA0, 0x00, 0x03, 0x0D, 0x00}},
    };
    for (const Case& c : cases) {
        // Four samples are asked for, so three differences must follow the first one; the head
        // 0x09 announces a run of four nibbles and has to be refused.
        std::int16_t out[4];
        const char* error = nullptr;
        EXPECT_EQ(DecompressSamples(c.bytes.data(), c.bytes.size(), out, 4, &error), 0u) << c.what;
        EXPECT_NE(error, nullptr) << c.what;
    }
}

} // namespace
