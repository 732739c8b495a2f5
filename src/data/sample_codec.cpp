/*
 * Stores samples as the first value plus coded differences, and reads them back. The low bits of
 * each code's first byte tell its kind: bit 0 set is a nibble run with its count above, binary 10
 * a short code, 00 a long code. Encoder and decoder must agree on these tags, and the decoder
 * accepts a block only if its codes fill exactly the stated length.
 */
#include "data/sample_codec.h"

#include <cstdlib>

std::vector<std::uint8_t> CompressSamples(const std::int16_t* x, int n) {
    std::vector<std::uint8_t> out(SAMPLE_BLOCK_HEAD);
    if (n <= 0) {
        out[0] = static_cast<std::uint8_t>(SAMPLE_BLOCK_HEAD);
        return out;
    }
    // No difference takes more than two bytes: a lone nibble needs a head and one byte, a long
    // code two.
    out.reserve(SAMPLE_BLOCK_HEAD + 2 * static_cast<std::size_t>(n));
    int run = 0;          // nibbles in the open run
    std::size_t head = 0; // position of the open run's head byte
    for (int i = 1; i < n; ++i) {
        const int d = static_cast<std::int16_t>(x[i] - x[i - 1]);
        const int a = std::abs(d);
        if (a <= 7) {
            if (run == 0) {
                head = out.size();
                out.push_back(0);
            }
            // The first nibble of a pair goes low, the second high. Differences -3 and 5 give head
            // 5 and byte 0x5D.
            if (run % 2 == 0) {
                out.push_back(static_cast<std::uint8_t>(d & 0x0F));
            } else {
                out.back() = static_cast<std::uint8_t>(out.back() | ((d & 0x0F) << 4));
            }
            ++run;
            // Rewritten after each nibble, so the run is complete wherever it stops. 127 nibbles
            // make the head 255, the most a byte holds.
            out[head] = static_cast<std::uint8_t>(run * 2 + 1);
            if (run == 127) {
                run = 0;
            }
        } else if (a <= 31) {
            // -10 becomes 0xDA; the decoder's signed shift by two drops the tag and gives -10
            // again.
            out.push_back(static_cast<std::uint8_t>(((d * 4) | 2) & 0xFF));
            run = 0;
        } else {
            // The low six bits go above the tag, the rest in the second byte: 100 gives 0x90 and
            // 1, read back as 64 + 36.
            out.push_back(static_cast<std::uint8_t>((d * 4) & 0xFC));
            out.push_back(static_cast<std::uint8_t>((d >> 6) & 0xFF));
            run = 0;
        }
    }
    const std::size_t length = out.size();
    out[0] = static_cast<std::uint8_t>(length & 0xFF);
    out[1] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
    out[2] = static_cast<std::uint8_t>(x[0] & 0xFF);
    out[3] = static_cast<std::uint8_t>((x[0] >> 8) & 0xFF);
    return out;
}

std::size_t DecompressSamples(const std::uint8_t* data, std::size_t size, std::int16_t* x, int n,
                              const char** error) {
    // 0 cannot be mistaken for a length, as a valid block has at least its head. After a failure x
    // may be partly filled.
    auto fail = [error](const char* why) {
        if (error) {
            *error = why;
        }
        return std::size_t{0};
    };
    if (size < SAMPLE_BLOCK_HEAD) {
        return fail("truncated sample block head");
    }
    const std::size_t length = data[0] | (data[1] << 8);
    if (length < SAMPLE_BLOCK_HEAD) {
        return fail("sample block length below its head");
    }
    if (length > size) {
        return fail("sample block runs past the end of the file");
    }
    if (n <= 0) {
        return length;
    }
    x[0] = static_cast<std::int16_t>(data[2] | (data[3] << 8));
    std::size_t j = SAMPLE_BLOCK_HEAD;
    int i = 1;
    auto put = [&](int d) { x[i] = static_cast<std::int16_t>(x[i - 1] + d), ++i; };
    while (i < n) {
        if (j >= length) {
            return fail("sample block ends before its last sample");
        }
        const std::uint8_t b = data[j];
        if (b & 1) {
            const int count = b >> 1;
            const std::size_t bytes = (static_cast<std::size_t>(count) + 1) / 2;
            // Checked before anything is read or stored, so a run cannot pass the end of the block
            // or of x. An odd count leaves its last high nibble unused.
            if (count == 0 || j + 1 + bytes > length || i + count > n) {
                return fail("malformed nibble run in sample block");
            }
            for (int k = 0; k < count; ++k) {
                const std::uint8_t v = data[j + 1 + k / 2];
                const int nibble = k % 2 == 0 ? (v & 0x0F) : (v >> 4);
                // Nibbles 8 to 15 stand for -8 to -1, so 13 is -3.
                put(nibble >= 8 ? nibble - 16 : nibble);
            }
            j += 1 + bytes;
        } else if ((b & 3) == 2) {
            put(static_cast<std::int8_t>(b) >> 2);
            j += 1;
        } else {
            if (j + 2 > length) {
                return fail("truncated long code in sample block");
            }
            put(static_cast<std::int8_t>(data[j + 1]) * 64 + (b >> 2));
            j += 2;
        }
    }
    if (j != length) {
        return fail("sample block longer than its samples");
    }
    return length;
}
