/*
 * Translates between raw 64-byte packets and plain structures, in both directions. Decoders read
 * through bounded helpers or a zero-filled copy, so a short transfer yields zeros instead of a
 * read past its end. Encoders clear the buffer first and then write fields, which is what pads
 * them. A result takes two steps: PlaceResultPart gathers three packets into one block, and
 * DecodeResultBlock reads the fields once part C is in. No state is kept between calls; the caller
 * owns the block and chooses the animal layout.
 */
#include "device/packets.h"

#include <algorithm>
#include <cstring>

namespace {

// A byte of a transfer of length bytes; bytes past the end read as zero.
std::uint8_t At(const std::uint8_t* data, std::size_t length, std::size_t i) {
    return i < length ? data[i] : 0;
}

std::uint16_t WordAt(const std::uint8_t* data, std::size_t length, std::size_t i) {
    // Each byte is bounded by itself, so a word cut by the end keeps its high byte: with length 5,
    // the word at 4 is data[4] << 8.
    return static_cast<std::uint16_t>(At(data, length, i) << 8 | At(data, length, i + 1));
}

void PutWord(std::uint8_t* data, std::size_t i, std::uint16_t word) {
    data[i] = static_cast<std::uint8_t>(word >> 8);
    data[i + 1] = static_cast<std::uint8_t>(word & 0xFF);
}

// A text from a field: its bytes up to the first zero.
std::string FieldText(const std::uint8_t* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n] != 0) {
        ++n;
    }
    return std::string(reinterpret_cast<const char*>(field), n);
}

// Checks nothing: callers must keep n within both the field and the text left after first. No
// terminator is written.
void PutText(std::uint8_t* field, const std::string& text, std::size_t first, std::size_t n) {
    std::memcpy(field, text.data() + first, n);
}

// Copies the last size characters of a number text into its field.
void PutTail(std::uint8_t* field, std::size_t size, const std::string& text) {
    // A 10-character number in an 8-byte field gives n = 8 and is copied from character 2 on. A
    // shorter one starts at the field's first byte, and the zeros after it come from the caller's
    // clearing.
    std::size_t n = std::min(size, text.size());
    PutText(field, text, text.size() - n, n);
}

void PutHead(std::uint8_t* field, std::size_t size, const std::string& text) {
    PutText(field, text, 0, std::min(size, text.size()));
}

// Byte offsets of the fields within a packet, and the sizes that differ between layouts. The
// number and study fields share numberSize; weight and sexAge take kTextFieldSize in both.
struct AnimalLayout {
    std::size_t number, study, weight, sexAge, comment;
    std::size_t numberSize;
    std::size_t commentSize; // bytes of the comment field proper
};

// The comment starts at 33 and its 31 bytes reach the packet's last byte, which leaves no byte for
// a 32nd character.
constexpr AnimalLayout kLongLayout{1, 9, 17, 25, 33, 8, 31};
constexpr AnimalLayout kShortLayout{1, 4, 7, 15, 23, 3, 32};
constexpr std::size_t kPackedFirst = 56; // bytes 56..63 carry character 32 in bit 7
constexpr std::size_t kTextFieldSize = 8;

} // namespace

int PacketType(const std::uint8_t* data, std::size_t length) {
    if (length == 0) {
        return PKT_NONE;
    }
    int type = data[0] & 0x0F;
    return type == 15 ? PKT_ID_MENU : type;
}

std::int16_t WidenSample(std::uint16_t word) {
    // Bit 11 is the sign and is copied into bits 12 to 15: 0x0FFF becomes -1, 0x0800 becomes -2048
    // and 0x07FF stays 2047.
    std::uint16_t v = (word & 0x0800) ? (word | 0xF000) : (word & 0x0FFF);
    return static_cast<std::int16_t>(v);
}

bool DecodeLivePacket(const std::uint8_t* data, std::size_t length, LivePacket& out) {
    out = LivePacket{};
    if (length == 0) {
        return false;
    }
    std::size_t usable = std::min(length, PACKET_SIZE);
    out.declaredPairs = At(data, length, 1) & 0x0F;
    // The test comes before the subtraction because usable is unsigned and would wrap below 8. A
    // transfer of 27 bytes holds (27 - 8) / 4 = 4 whole pairs; its last 3 bytes are ignored.
    int fit = usable > 8 ? static_cast<int>((usable - 8) / 4) : 0;
    // Byte 1 can claim up to 15 pairs, but fit is at most 14, so the loop below stays inside the
    // sample arrays.
    out.pairs = std::min(out.declaredPairs, fit);
    out.positionWord = WordAt(data, length, 2);
    out.start = out.positionWord == LIVE_START_WORD;
    // The start word 0x8000 gives position 0 here, so a new recording passes the ring check at the
    // end.
    out.position = out.positionWord & 0x7FFF;
    out.heartRate = static_cast<std::int16_t>(WordAt(data, length, 4));
    out.error = At(data, length, 6);
    out.sense = At(data, length, 7) & 0x0F;
    for (int i = 0; i < out.pairs; ++i) {
        std::size_t at = 8 + 4 * static_cast<std::size_t>(i);
        out.press[i] = WidenSample(WordAt(data, length, at));
        out.osc[i] = WidenSample(WordAt(data, length, at + 2));
    }
    return out.position < RING_SIZE;
}

void EncodeLivePacket(const LivePacket& in, std::uint8_t (&out)[PACKET_SIZE]) {
    std::memset(out, 0, sizeof out);
    out[0] = PKT_LIVE;
    // Keeps the writes inside the packet: 14 pairs end exactly at byte 8 + 4 * 14 = 64.
    int pairs = std::clamp(in.pairs, 0, LIVE_MAX_PAIRS);
    out[1] = static_cast<std::uint8_t>(in.declaredPairs ? in.declaredPairs & 0x0F : pairs);
    PutWord(out, 2, in.positionWord);
    PutWord(out, 4, static_cast<std::uint16_t>(in.heartRate));
    out[6] = in.error;
    out[7] = in.sense & 0x0F;
    for (int i = 0; i < pairs; ++i) {
        std::size_t at = 8 + 4 * static_cast<std::size_t>(i);
        // The mask drops the copied sign bits, so -1 travels as 0x0FFF and WidenSample restores
        // it. Values outside -2048..2047 do not survive the trip.
        PutWord(out, at, static_cast<std::uint16_t>(in.press[i]) & 0x0FFF);
        PutWord(out, at + 2, static_cast<std::uint16_t>(in.osc[i]) & 0x0FFF);
    }
}

// The parts lie in the block in the order A, B, C, but their type numbers are 2, 3 and 5, so the
// offset cannot be computed from the type.
int ResultPartOffset(int type) {
    switch (type) {
    case PKT_RESULT_A:
        return 0;
    case PKT_RESULT_B:
        return static_cast<int>(RESULT_PART_SIZE);
    case PKT_RESULT_C:
        return static_cast<int>(2 * RESULT_PART_SIZE);
    default:
        return -1;
    }
}

int PlaceResultPart(const std::uint8_t* packet, std::size_t length, std::uint8_t* block) {
    int type = PacketType(packet, length);
    int offset = ResultPartOffset(type);
    if (offset < 0) {
        return RESULT_PART_NONE;
    }
    for (std::size_t i = 0; i < RESULT_PART_SIZE; ++i) {
        // A 10-byte packet places its 8 payload bytes and writes 54 zeros after them.
        block[static_cast<std::size_t>(offset) + i] = At(packet, length, 2 + i);
    }
    // Part C alone decides this result. Whether A and B came before it is not tracked here, so a
    // caller that cares must keep count itself.
    return type == PKT_RESULT_C ? RESULT_PART_COMPLETE : RESULT_PART_PLACED;
}

void EncodeResultPart(const std::uint8_t* block, int type, std::uint8_t (&out)[PACKET_SIZE]) {
    std::memset(out, 0, sizeof out);
    int offset = ResultPartOffset(type);
    if (offset < 0) {
        return;
    }
    out[0] = static_cast<std::uint8_t>(type);
    std::memcpy(out + 2, block + offset, RESULT_PART_SIZE);
}

void DecodeResultBlock(const std::uint8_t* block, ResultBlock& out) {
    auto word = [block](std::size_t i) {
        return static_cast<std::int16_t>(WordAt(block, RESULT_BLOCK_SIZE, i));
    };
    // Offsets are fixed positions in the block. Bytes 14, 17..21, 24, 38..61 and 162..185 are not
    // read.
    out.sbp = word(0);
    out.mbp = word(2);
    out.dbp = word(4);
    out.rate = word(6);
    out.mark1 = word(8);
    out.mark2 = word(10);
    out.extra = word(12);
    out.store = block[15];
    out.extraByte = block[16];
    out.number = word(22);
    out.error = block[25];
    out.stamp = FieldText(block + 26, RESULT_STAMP_LENGTH);
    // All 50 words, bytes 62..161, are copied even after a zero; ending the list there is left to
    // whoever reads it.
    for (int i = 0; i < RESULT_PULSE_MARKS; ++i) {
        out.pulseMarks[i] = word(62 + 2 * static_cast<std::size_t>(i));
    }
}

void EncodeResultBlock(const ResultBlock& in, std::uint8_t* block) {
    std::memset(block, 0, RESULT_BLOCK_SIZE);
    auto put = [block](std::size_t i, std::int16_t v) {
        PutWord(block, i, static_cast<std::uint16_t>(v));
    };
    put(0, in.sbp);
    put(2, in.mbp);
    put(4, in.dbp);
    put(6, in.rate);
    put(8, in.mark1);
    put(10, in.mark2);
    put(12, in.extra);
    block[15] = in.store;
    block[16] = in.extraByte;
    put(22, in.number);
    block[25] = in.error;
    PutHead(block + 26, RESULT_STAMP_LENGTH, in.stamp);
    for (int i = 0; i < RESULT_PULSE_MARKS; ++i) {
        put(62 + 2 * static_cast<std::size_t>(i), in.pulseMarks[i]);
    }
}

bool IsLongAnimalLayout(const std::string& deviceVersion) {
    // back() on an empty string is undefined, so this test must come first.
    if (deviceVersion.empty()) {
        return false;
    }
    char last = deviceVersion.back();
    // Only the final character counts: a text ending in "12" selects the long layout, one ending
    // in "10" the short.
    return last >= '2' && last <= '8';
}

std::size_t AnimalNumberLength(bool longLayout) {
    return longLayout ? kLongLayout.numberSize : kShortLayout.numberSize;
}

void EncodeAnimalPacket(const AnimalInfo& info, bool longLayout,
                        std::uint8_t (&packet)[PACKET_SIZE]) {
    const AnimalLayout& l = longLayout ? kLongLayout : kShortLayout;
    // The packet is input as well as output: a byte 0 of 0x30 becomes 0x36, so the caller must
    // pass it initialized.
    packet[0] = static_cast<std::uint8_t>((packet[0] & 0xF0) | PKT_ANIMAL);
    std::memset(packet + 1, 0, PACKET_SIZE - 1);
    PutTail(packet + l.number, l.numberSize, info.animalNo);
    PutTail(packet + l.study, l.numberSize, info.studyNo);
    PutHead(packet + l.weight, kTextFieldSize, info.weight);
    PutHead(packet + l.sexAge, kTextFieldSize, info.sexAge);
    PutHead(packet + l.comment, l.commentSize, info.comment);
    // The short layout has room for all 32 comment characters, so it needs no packing.
    if (!longLayout) {
        return;
    }
    // Must run after the comment is copied and before the packing below, which needs bit 7 of
    // these bytes to be free.
    for (std::size_t i = kPackedFirst; i < PACKET_SIZE; ++i) {
        if (packet[i] & 0x80) {
            packet[i] = '?';
        }
    }
    if (info.comment.size() >= ANIMAL_COMMENT_MAX) {
        auto last = static_cast<std::uint8_t>(info.comment[ANIMAL_COMMENT_MAX - 1]);
        if (last & 0x80) {
            last = '?';
        }
        for (std::size_t i = 0; i < 8; ++i) {
            // The highest bit goes into the first byte. For 'A' (0x41), i = 1 and i = 7 match, so
            // bytes 57 and 63 get bit 7.
            if (last & (0x80 >> i)) {
                packet[kPackedFirst + i] |= 0x80;
            }
        }
    }
}

AnimalInfo DecodeAnimalPacket(const std::uint8_t* packet, std::size_t length, bool longLayout) {
    const AnimalLayout& l = longLayout ? kLongLayout : kShortLayout;
    // Working on a copy pads a short transfer with zeros and lets the packed bits be stripped
    // without changing the caller's packet.
    std::uint8_t bytes[PACKET_SIZE] = {};
    std::memcpy(bytes, packet, std::min(length, PACKET_SIZE));
    std::uint8_t last = 0;
    if (longLayout) {
        for (std::size_t i = 0; i < 8; ++i) {
            if (bytes[kPackedFirst + i] & 0x80) {
                last |= static_cast<std::uint8_t>(0x80 >> i);
            }
            // Cleared once its bit is gathered, so the comment text read below holds plain
            // seven-bit characters here.
            bytes[kPackedFirst + i] &= 0x7F;
        }
        // The character has seven bits; the one carried by byte 56 is ignored, and the encoder
        // leaves it zero.
        last &= 0x7F;
    }
    AnimalInfo info;
    info.animalNo = FieldText(bytes + l.number, l.numberSize);
    info.studyNo = FieldText(bytes + l.study, l.numberSize);
    info.weight = FieldText(bytes + l.weight, kTextFieldSize);
    info.sexAge = FieldText(bytes + l.sexAge, kTextFieldSize);
    info.comment = FieldText(bytes + l.comment, l.commentSize);
    // Character 32 only follows a full 31-character comment; after an early end it would
    // be joined to text it never followed.
    if (longLayout && last != 0 && info.comment.size() == l.commentSize) {
        info.comment += static_cast<char>(last);
    }
    return info;
}

std::string DecodeVersionPacket(const std::uint8_t* packet, std::size_t length) {
    // Also keeps the subtraction below from wrapping at length 0.
    if (length < 2) {
        return std::string();
    }
    return FieldText(packet + 1, std::min(length, PACKET_SIZE) - 1);
}

void EncodeVersionPacket(int type, const std::string& text, std::uint8_t (&out)[PACKET_SIZE]) {
    std::memset(out, 0, sizeof out);
    out[0] = static_cast<std::uint8_t>(type & 0x0F);
    // A text of 63 bytes fills the packet with no zero after it; DecodeVersionPacket then stops at
    // the packet's end.
    PutHead(out + 1, VERSION_TEXT_MAX, text);
}
