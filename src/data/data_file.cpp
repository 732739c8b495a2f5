/*
 * Turns a measurement into the bytes of a data file and back. Building writes the 1056 header
 * bytes, then the compressed pressure block, then the oscillation block; parsing follows the same
 * order and finds each next part from the number of bytes the previous block took. Both directions
 * share the position constants below, so moving a field changes what can be read from existing
 * files. The path reader goes through the folder reader, which hands the loaded bytes to the
 * parser; the check of the fixed bytes is a separate question and does not stop the parsing.
 */
#include "data/data_file.h"

#include <cstring>
#include <fcntl.h>
#include <utility>

#include "data/sample_codec.h"
#include "platform/regular_file.h"

namespace {

// Head byte positions of the first block: fixed bytes of the format.
constexpr std::size_t H1_STORE = 96;
constexpr std::size_t H1_EXTRA_BYTE = 105;
struct CFixedByte {
    std::size_t offset;
    std::uint8_t value;
};
// Written into each header by BuildDataHeader and compared by LooksLikeDataFile, so a changed
// entry makes files written earlier fail that check.
constexpr CFixedByte H1_FIXED[] = {{102, 1}, {108, 1}, {109, 2}, {113, 1}, {120, 0x41}};

// Word positions of the second block.
constexpr int H2_SBP = 0, H2_DBP = 1, H2_MBP = 2, H2_MARK1 = 31, H2_MARK2 = 32;
constexpr int H2_SBP2 = 360, H2_DBP2 = 361, H2_MBP2 = 362, H2_EXTRA = 380, H2_NINE = 389;
constexpr int H2_MARK1B = 391, H2_MARK2B = 392;

// Copies no terminator. Shorter text ends in zeros only because the buffer starts out zeroed, and
// a text of the full width has no zero after it.
void PutText(std::vector<std::uint8_t>& out, std::size_t offset, std::size_t width,
             const std::string& text) {
    std::size_t n = text.size() < width ? text.size() : width;
    std::memcpy(out.data() + offset, text.data(), n);
}

// Stops at the width as well as at a zero byte, since a text filling its field runs straight into
// the next one.
std::string GetText(const std::uint8_t* data, std::size_t offset, std::size_t width) {
    const char* p = reinterpret_cast<const char*>(data + offset);
    std::size_t n = 0;
    while (n < width && p[n] != '\0') {
        ++n;
    }
    return std::string(p, n);
}

// Low byte first, whatever the machine's own order: -2 is 0xFFFE and is stored as FE FF.
void PutWord(std::vector<std::uint8_t>& out, std::size_t offset, std::int16_t v) {
    out[offset] = static_cast<std::uint8_t>(v & 0xFF);
    out[offset + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// The bytes are joined as an int and then narrowed to 16 bits, which brings the sign back: FE FF
// gives 0xFFFE, then -2.
std::int16_t GetWord(const std::uint8_t* data, std::size_t offset) {
    return static_cast<std::int16_t>(data[offset] | (data[offset + 1] << 8));
}

// Byte offset of a 16-bit word in the second block: word 31 lies at 128 + 2 * 31 = 190.
std::size_t Word2(int word) {
    return DATA_HEADER2_OFFSET + 2 * static_cast<std::size_t>(word);
}

} // namespace

std::vector<std::uint8_t> BuildDataHeader(const CDataFileContent& c) {
    // Zero-filled at full size: PutText relies on it for padding, and the positions not set below
    // stay zero.
    std::vector<std::uint8_t> out(DATA_SAMPLES_OFFSET, 0);
    PutText(out, 0, 8, c.date);
    PutText(out, 8, 8, c.time);
    PutText(out, 16, 8, c.animal);
    PutText(out, 24, 8, c.study);
    PutText(out, 32, 8, c.weight);
    PutText(out, 40, 8, c.sexAge);
    PutText(out, 48, 32, c.comment);
    out[H1_STORE] = c.store;
    out[H1_EXTRA_BYTE] = c.extraByte;
    for (const CFixedByte& f : H1_FIXED) {
        out[f.offset] = f.value;
    }

    PutWord(out, Word2(H2_SBP), c.sbp);
    PutWord(out, Word2(H2_DBP), c.dbp);
    PutWord(out, Word2(H2_MBP), c.mbp);
    PutWord(out, Word2(H2_MARK1), c.mark1);
    PutWord(out, Word2(H2_MARK2), c.mark2);
    // The pressures, and further down the two marks, go into the block a second time.
    // ParseDataFile takes them from the first places, so both must be given the same values here.
    PutWord(out, Word2(H2_SBP2), c.sbp);
    PutWord(out, Word2(H2_DBP2), c.dbp);
    PutWord(out, Word2(H2_MBP2), c.mbp);
    PutWord(out, Word2(H2_EXTRA), c.extra);
    PutWord(out, Word2(H2_NINE), 9);
    PutWord(out, Word2(H2_MARK1B), c.mark1);
    PutWord(out, Word2(H2_MARK2B), c.mark2);

    // 64 marks of 2 bytes fill the 128 bytes of the third block exactly.
    for (int i = 0; i < DATA_PULSE_MARKS; ++i) {
        PutWord(out, DATA_HEADER3_OFFSET + 2 * static_cast<std::size_t>(i), c.pulseMarks[i]);
    }
    return out;
}

std::vector<std::uint8_t> BuildDataFile(const CDataFileContent& content) {
    std::vector<std::uint8_t> out = BuildDataHeader(content);
    std::vector<std::uint8_t> press = CompressSamples(content.press.data(), DATA_FILE_SAMPLES);
    std::vector<std::uint8_t> osc = CompressSamples(content.osc.data(), DATA_FILE_SAMPLES);
    out.insert(out.end(), press.begin(), press.end());
    out.insert(out.end(), osc.begin(), osc.end());
    return out;
}

bool ParseDataFile(const std::uint8_t* data, std::size_t size, CDataFileContent& c,
                   std::string& error) {
    if (size < DATA_SAMPLES_OFFSET) {
        error = "truncated header (" + std::to_string(size) + " of " +
                std::to_string(DATA_SAMPLES_OFFSET) + " bytes)";
        return false;
    }
    // Decoded into a local copy that replaces c at the very end, so a failure at any step leaves
    // the caller's content unchanged.
    CDataFileContent out;
    out.date = GetText(data, 0, 8);
    out.time = GetText(data, 8, 8);
    out.animal = GetText(data, 16, 8);
    out.study = GetText(data, 24, 8);
    out.weight = GetText(data, 32, 8);
    out.sexAge = GetText(data, 40, 8);
    out.comment = GetText(data, 48, 32);
    out.store = data[H1_STORE];
    out.extraByte = data[H1_EXTRA_BYTE];
    out.sbp = GetWord(data, Word2(H2_SBP));
    out.dbp = GetWord(data, Word2(H2_DBP));
    out.mbp = GetWord(data, Word2(H2_MBP));
    out.mark1 = GetWord(data, Word2(H2_MARK1));
    out.mark2 = GetWord(data, Word2(H2_MARK2));
    out.extra = GetWord(data, Word2(H2_EXTRA));
    for (int i = 0; i < DATA_PULSE_MARKS; ++i) {
        out.pulseMarks[i] = GetWord(data, DATA_HEADER3_OFFSET + 2 * static_cast<std::size_t>(i));
    }

    const char* why = "";
    std::size_t at = DATA_SAMPLES_OFFSET;
    // A result of 0 means failure, with the reason in why; otherwise it is the length of the
    // compressed block, which places the oscillation block right behind it.
    std::size_t n =
        DecompressSamples(data + at, size - at, out.press.data(), DATA_FILE_SAMPLES, &why);
    if (n == 0) {
        error = std::string("pressure recording: ") + why;
        return false;
    }
    at += n;
    n = DecompressSamples(data + at, size - at, out.osc.data(), DATA_FILE_SAMPLES, &why);
    if (n == 0) {
        error = std::string("oscillation recording: ") + why;
        return false;
    }
    at += n;
    // The second block has to end exactly where the file does: three bytes left over are reported
    // as an error, even though both recordings have decoded.
    if (at != size) {
        error = std::to_string(size - at) + " unexpected bytes after the oscillation recording";
        return false;
    }
    c = std::move(out);
    return true;
}

bool LooksLikeDataFile(const std::uint8_t* data, std::size_t size) {
    if (size < DATA_HEADER1_SIZE) {
        return false;
    }
    for (const CFixedByte& fixed : H1_FIXED) {
        if (data[fixed.offset] != fixed.value) {
            return false;
        }
    }
    return true;
}

bool ReadDataFile(const std::string& path, CDataFileContent& content, std::string& error) {
    // With AT_FDCWD a relative path is resolved against the working directory; an absolute path
    // ignores the folder argument.
    return ReadDataFileAt(AT_FDCWD, path, content, error);
}

bool ReadDataFileAt(int folder, const std::string& name, CDataFileContent& content,
                    std::string& error, bool* notDataFile) {
    if (notDataFile != nullptr) {
        *notDataFile = false;
    }
    // 1056 header bytes and two blocks of at most 8002 bytes: a larger file is no data file.
    constexpr std::size_t limit = 1 << 16;
    std::string bytes;
    int errorNumber = 0;
    EFileRead result = ReadRegularFileAt(folder, name, limit, bytes, errorNumber);
    // Other read failures leave the flag false, because they tell nothing about what the file
    // holds. The flag is settled before the error returns below, so it is set for a refused file
    // too.
    if (notDataFile != nullptr) {
        *notDataFile =
            result == EFileRead::NotRegular || result == EFileRead::TooLarge ||
            (result == EFileRead::Ok &&
             !LooksLikeDataFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    if (result == EFileRead::TooLarge) {
        error = "too large for a data file";
        return false;
    }
    if (result != EFileRead::Ok) {
        error = FileReadText(result, errorNumber, limit);
        return false;
    }
    return ParseDataFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), content,
                         error);
}

// Searches from the back and stops at the first index where either recording is nonzero: pressure
// up to 1200 and oscillation up to 1210 give 1210. Index 0 needs no test, as an all-zero recording
// gives 0 as well.
int RecordingEnd(const CDataFileContent& content) {
    for (int i = DATA_FILE_SAMPLES - 1; i > 0; --i) {
        if (content.press[static_cast<std::size_t>(i)] != 0 ||
            content.osc[static_cast<std::size_t>(i)] != 0) {
            return i;
        }
    }
    return 0;
}
