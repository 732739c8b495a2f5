#pragma once
// The 64-byte packets of the two bulk pipes, both directions: the monitor's side (what the
// simulator sends) and the program's side (what the reader and the document decode).
// Words inside these packets are big-endian. Pure functions over byte buffers, std only.
//
// Short transfers: the decoders take the number of bytes read and treat every byte past it
// as zero, so a caller may hand over a transfer of any length without padding it first.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t PACKET_SIZE = 64;
constexpr int RING_SIZE = 4000; // samples per ring; a live position is 0..RING_SIZE-1
// Pressure and oscillation pairs a second: a sample index over this is the time in seconds
// since the recording began.
constexpr int MONITOR_SAMPLE_RATE = 250;

// Packet types: the low four bits of byte 0.
constexpr int PKT_ID_MENU = 1; // type 15 counts as this one too
constexpr int PKT_RESULT_A = 2;
constexpr int PKT_RESULT_B = 3;
constexpr int PKT_LIVE = 4;
constexpr int PKT_RESULT_C = 5;
constexpr int PKT_ANIMAL = 6;
constexpr int PKT_DEV_VER = 7;
constexpr int PKT_PC_VER = 8;
constexpr int PKT_NONE = -1; // an empty transfer

// The type of an IN transfer: PKT_NONE when nothing was read, type 15 as PKT_ID_MENU,
// otherwise the low four bits of byte 0 (8..14 are for the caller to ignore).
int PacketType(const std::uint8_t* data, std::size_t length);

// ---- Live samples (type 4) ----------------------------------------------------------

constexpr int LIVE_MAX_PAIRS = 14;                // (64 - 8) / 4
constexpr std::uint16_t LIVE_START_WORD = 0x8000; // position word of a new recording's first pair

// A 12-bit two's-complement sample word widened to 16 bits; bits 15-12 of the word are ignored.
std::int16_t WidenSample(std::uint16_t word);

struct LivePacket {
    int declaredPairs = 0; // the count in byte 1
    int pairs = 0;         // the pairs that lie wholly inside the bytes read (<= 14)
    std::uint16_t positionWord = 0;
    int position = 0;   // positionWord & 0x7FFF
    bool start = false; // positionWord == 0x8000 exactly
    std::int16_t heartRate = 0;
    std::uint8_t error = 0;
    std::uint8_t sense = 0; // byte 7 & 0x0F
    std::int16_t press[LIVE_MAX_PAIRS] = {};
    std::int16_t osc[LIVE_MAX_PAIRS] = {};
};

// Decodes a live packet of length bytes. False when nothing was read or the position lies
// outside the ring (>= RING_SIZE); out is filled as far as the bytes allow in either case.
bool DecodeLivePacket(const std::uint8_t* data, std::size_t length, LivePacket& out);
// The monitor's side: type 4, the fields of in and its first min(pairs, 14) pairs (samples
// as their low 12 bits), the rest zero. Byte 1 carries declaredPairs when it is not 0 (to
// make a packet that claims more than it holds), else pairs. The position word is as given.
void EncodeLivePacket(const LivePacket& in, std::uint8_t (&out)[PACKET_SIZE]);

// ---- Result block (types 2, 3, 5) ---------------------------------------------------

constexpr std::size_t RESULT_BLOCK_SIZE = 186;
constexpr std::size_t RESULT_PART_SIZE = 62; // packet bytes 2..63
constexpr int RESULT_PULSE_MARKS = 50;
constexpr std::size_t RESULT_STAMP_LENGTH = 12;

// Where a result part lands in the block: 0, 62 or 124; -1 for any other type.
int ResultPartOffset(int type);

constexpr int RESULT_PART_NONE = -1;    // not a result part (or nothing read): block untouched
constexpr int RESULT_PART_PLACED = 0;   // part A or B placed
constexpr int RESULT_PART_COMPLETE = 1; // part C placed: the block is ready to be decoded

// Copies the payload of a result packet of length bytes into its place in block (at least
// RESULT_BLOCK_SIZE bytes). Payload bytes past the transfer's end are placed as zero, so a
// short part never leaves a previous measurement's bytes in its range.
int PlaceResultPart(const std::uint8_t* packet, std::size_t length, std::uint8_t* block);
// The monitor's side: the packet of the given result type carrying its part of block.
void EncodeResultPart(const std::uint8_t* block, int type, std::uint8_t (&out)[PACKET_SIZE]);

struct ResultBlock {
    std::int16_t sbp = 0, mbp = 0, dbp = 0; // pressure counts (0.5 mmHg)
    std::int16_t rate = 0;
    std::int16_t mark1 = 0, mark2 = 0;
    std::int16_t extra = 0;
    std::uint8_t store = 0;
    std::uint8_t extraByte = 0;
    std::int16_t number = 0;
    std::uint8_t error = 0;
    std::string stamp; // YYMMDDhhmmss: the twelve bytes at 26, ending early at a zero byte
    std::int16_t pulseMarks[RESULT_PULSE_MARKS] = {}; // as on the wire; the list ends at a 0
};

// block holds RESULT_BLOCK_SIZE bytes.
void DecodeResultBlock(const std::uint8_t* block, ResultBlock& out);
// The monitor's side: every field into its place, unused bytes zero, the stamp's first 12
// bytes (zero-padded).
void EncodeResultBlock(const ResultBlock& in, std::uint8_t* block);

// ---- Animal information (type 6, both directions) -----------------------------------

struct AnimalInfo {
    std::string animalNo;
    std::string studyNo;
    std::string weight;
    std::string sexAge;
    std::string comment;
};

constexpr std::size_t ANIMAL_COMMENT_MAX = 32;

// The long layout goes with a version text whose last character is "2".."8".
bool IsLongAnimalLayout(const std::string& deviceVersion);
// Number field length of a layout: 8 long, 3 short.
std::size_t AnimalNumberLength(bool longLayout);

// Clears bytes 1..63 and writes info in the chosen layout. Byte 0 keeps its high four bits
// (as the monitor last sent them) and always carries type 6, also when no animal packet has
// arrived yet: the monitor takes no animal information under another type.
// Numbers keep their last characters, the other texts their first. In the long layout the
// bytes of comment characters 24..32 carry only seven bits: such a character with bit 7 set
// is written as "?" so it cannot spoil the packed 32nd character.
void EncodeAnimalPacket(const AnimalInfo& info, bool longLayout,
                        std::uint8_t (&packet)[PACKET_SIZE]);
// Reads the fields of a packet of length bytes (bytes past it read as zero). Each text ends
// at its first zero byte; other byte values are kept as they are.
AnimalInfo DecodeAnimalPacket(const std::uint8_t* packet, std::size_t length, bool longLayout);

// ---- Version texts (types 7 and 8) --------------------------------------------------

constexpr std::size_t VERSION_TEXT_MAX = 63;
constexpr const char* DEVICE_VERSION_NONE = "-----"; // before any PKT_DEV_VER

// The text of a version packet (PKT_DEV_VER or PKT_PC_VER): bytes 1..length-1 up to the
// first zero. Empty when length < 2.
std::string DecodeVersionPacket(const std::uint8_t* packet, std::size_t length);
// A version packet of the given type (PKT_DEV_VER from the monitor, PKT_PC_VER from the
// program): the type byte, then the first 63 bytes of text, zero-padded.
void EncodeVersionPacket(int type, const std::string& text, std::uint8_t (&out)[PACKET_SIZE]);
