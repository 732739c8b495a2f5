/*
 * Works out what a data file should hold from what the simulated monitor sent, and lists where a
 * real file departs from it. ExpectedDataFile makes the reference content; DataFileDifferences
 * compares it field by field with a file already parsed, while DataFileByteDifferences turns it
 * into bytes with BuildDataFile and compares those. Differences are collected as text rather than
 * asserted, so one failing test shows them together, and an empty list means a match.
 */
#include "recording_check.h"

#include <algorithm>
#include <cstdio>

namespace {

// Quotes, backslashes and bytes outside printable ASCII come out as hex, so a stray line feed
// shows as \x0A and padding can be seen in a message.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: a negative char would be widened with its sign and print as eight
    // hex digits instead of two.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out + "\"";
}

void Field(std::vector<std::string>& out, const std::string& name, const std::string& file,
           const std::string& expected) {
    if (file != expected) {
        out.push_back(name + ": file " + Quoted(file) + ", monitor " + Quoted(expected));
    }
}

// Integer fields convert to int here, so a byte-wide one prints as a number and not as a
// character.
void Field(std::vector<std::string>& out, const std::string& name, int file, int expected) {
    if (file != expected) {
        out.push_back(name + ": file " + std::to_string(file) + ", monitor " +
                      std::to_string(expected));
    }
}

template <std::size_t N>
void Samples(std::vector<std::string>& out, const std::string& channel,
             const std::array<std::int16_t, N>& file, const std::array<std::int16_t, N>& expected) {
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < N; ++i) {
        // The count rises only on a differing sample, and first is set only while it was still 0:
        // differences at 5 and 9 give sample 5 and a count of 2.
        if (file[i] != expected[i] && differing++ == 0) {
            first = i;
        }
    }
    if (differing != 0) {
        out.push_back(channel + " sample " + std::to_string(first) + ": file " +
                      std::to_string(file[first]) + ", monitor " + std::to_string(expected[first]) +
                      " (" + std::to_string(differing) + " of " + std::to_string(N) +
                      " samples differ)");
    }
}

// Where offset lies in a file laid out as expected, whose sample blocks are pressLength and
// oscLength bytes long.
std::string Place(std::size_t offset, std::size_t pressLength, std::size_t oscLength) {
    // The blocks are tested in file order, so each subtraction below starts from an offset known
    // to be at or past its block's start.
    if (offset < DATA_HEADER2_OFFSET) {
        return "header block 1, byte " + std::to_string(offset);
    }
    if (offset < DATA_HEADER3_OFFSET) {
        // Header blocks 2 and 3 are counted in two-byte words: 5 bytes into block 2 is word 2.
        return "header block 2, word " + std::to_string((offset - DATA_HEADER2_OFFSET) / 2);
    }
    if (offset < DATA_SAMPLES_OFFSET) {
        return "header block 3, word " + std::to_string((offset - DATA_HEADER3_OFFSET) / 2);
    }
    const std::size_t press = offset - DATA_SAMPLES_OFFSET;
    if (press < pressLength) {
        return "pressure block, byte " + std::to_string(press);
    }
    // With pressLength 100 and oscLength 80, a press of 150 is oscillation byte 50, and 185 is
    // byte 5 past the block.
    if (press - pressLength < oscLength) {
        return "oscillation block, byte " + std::to_string(press - pressLength);
    }
    return "past the oscillation block, byte " + std::to_string(press - pressLength - oscLength);
}

} // namespace

CDataFileContent ExpectedDataFile(const CSimRecording& sent, const AnimalInfo& animal) {
    CDataFileContent c;
    const ResultBlock& r = sent.result;
    // The stamp is cut into pairs of characters: "270101123000" gives the date 27/01/01 and the
    // time 12:30:00.
    if (r.stamp.size() == RESULT_STAMP_LENGTH) {
        const auto pair = [&](std::size_t at) { return r.stamp.substr(at, 2); };
        c.date = pair(0) + "/" + pair(2) + "/" + pair(4);
        c.time = pair(6) + ":" + pair(8) + ":" + pair(10);
    } else {
        // A stamp of another length can't be cut up; this text takes the place of date and time,
        // so the report shows what the monitor sent.
        c.date = c.time = "(monitor's stamp " + Quoted(r.stamp) + ")";
    }
    // The text fields are cut to the file's widths; substr returns a shorter text whole, without
    // padding.
    c.animal = animal.animalNo.substr(0, 8);
    c.study = animal.studyNo.substr(0, 8);
    c.weight = animal.weight.substr(0, 8);
    c.sexAge = animal.sexAge.substr(0, 8);
    c.comment = animal.comment.substr(0, ANIMAL_COMMENT_MAX);
    c.store = r.store;
    c.extraByte = r.extraByte;
    c.sbp = r.sbp;
    c.dbp = r.dbp;
    c.mbp = r.mbp;
    c.mark1 = r.mark1;
    c.mark2 = r.mark2;
    c.extra = r.extra;
    // The list ends at its first 0; the file's entries past the monitor's are 0.
    for (int i = 0; i < RESULT_PULSE_MARKS && r.pulseMarks[i] != 0; ++i) {
        c.pulseMarks[static_cast<std::size_t>(i)] = r.pulseMarks[i];
    }
    // Samples beyond DATA_FILE_SAMPLES are dropped, and a shorter recording leaves the rest of the
    // channel as c was created.
    const std::size_t n = std::min<std::size_t>(sent.press.size(), DATA_FILE_SAMPLES);
    std::copy_n(sent.press.begin(), n, c.press.begin());
    const std::size_t m = std::min<std::size_t>(sent.osc.size(), DATA_FILE_SAMPLES);
    std::copy_n(sent.osc.begin(), m, c.osc.begin());
    return c;
}

// The file's value goes first in every call, since Field and Samples label the first "file" and
// the second "monitor". Each pulse mark gets its own line, while a sample channel is summed up in
// one, or a shifted recording would flood the message.
std::vector<std::string> DataFileDifferences(const CDataFileContent& file,
                                             const CDataFileContent& expected) {
    std::vector<std::string> out;
    Field(out, "date", file.date, expected.date);
    Field(out, "time", file.time, expected.time);
    Field(out, "animal number", file.animal, expected.animal);
    Field(out, "study number", file.study, expected.study);
    Field(out, "weight", file.weight, expected.weight);
    Field(out, "sex/age", file.sexAge, expected.sexAge);
    Field(out, "comment", file.comment, expected.comment);
    Field(out, "store byte", file.store, expected.store);
    Field(out, "extra byte", file.extraByte, expected.extraByte);
    Field(out, "SBP", file.sbp, expected.sbp);
    Field(out, "DBP", file.dbp, expected.dbp);
    Field(out, "MBP", file.mbp, expected.mbp);
    Field(out, "mark 1", file.mark1, expected.mark1);
    Field(out, "mark 2", file.mark2, expected.mark2);
    Field(out, "extra word", file.extra, expected.extra);
    for (std::size_t i = 0; i < file.pulseMarks.size(); ++i) {
        Field(out, "pulse mark " + std::to_string(i), file.pulseMarks[i], expected.pulseMarks[i]);
    }
    Samples(out, "pressure", file.press, expected.press);
    Samples(out, "oscillation", file.osc, expected.osc);
    return out;
}

std::vector<std::string> DataFileByteDifferences(const std::vector<std::uint8_t>& file,
                                                 const CDataFileContent& expected) {
    const std::vector<std::uint8_t> want = BuildDataFile(expected);
    // Reads a block's length from its first two bytes, low byte first: 0x34, 0x12 is 0x1234, or
    // 4660. Where fewer than two bytes remain it gives 0 rather than reading past the end.
    const auto blockLength = [&](std::size_t at) -> std::size_t {
        return at + 2 <= want.size() ? want[at] | (std::size_t{want[at + 1]} << 8) : 0;
    };
    const std::size_t pressLength = blockLength(DATA_SAMPLES_OFFSET);
    // The oscillation block starts where the pressure block ends, so the first length must be
    // known; that length includes its own two bytes.
    const std::size_t oscLength = blockLength(DATA_SAMPLES_OFFSET + pressLength);
    std::vector<std::string> out;
    // Only the part both have is compared, since mismatch would otherwise run past the shorter
    // one.
    const std::size_t common = std::min(file.size(), want.size());
    const auto differs =
        std::mismatch(file.begin(), file.begin() + static_cast<long>(common), want.begin());
    // Stopping at the end of the common part means no byte differed there, and the iterators must
    // not be read.
    if (differs.first != file.begin() + static_cast<long>(common)) {
        const auto at = static_cast<std::size_t>(differs.first - file.begin());
        out.push_back("byte " + std::to_string(at) + " (" + Place(at, pressLength, oscLength) +
                      "): file " + std::to_string(*differs.first) + ", expected " +
                      std::to_string(*differs.second));
    }
    // Checked separately, so a file can yield both a byte line and a length line. The place named
    // is the first offset only one side has: 100 bytes against 120 names offset 100.
    if (file.size() != want.size()) {
        out.push_back("length: file " + std::to_string(file.size()) + " bytes, expected " +
                      std::to_string(want.size()) + " (ends in " +
                      Place(std::min(file.size(), want.size()), pressLength, oscLength) + ")");
    }
    return out;
}

// Each line brings its own line break and indent, so the result can follow a message directly, and
// an empty list adds nothing.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += "\n  " + line;
    }
    return out;
}
