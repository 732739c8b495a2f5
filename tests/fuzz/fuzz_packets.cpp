// One IN transfer of any length through every bulk-pipe decoder: type, live samples, result
// part, animal information in both layouts and the version text.
#include <cstring>

#include "device/packets.h"
#include "fuzz_support.h"

namespace {

// Takes a transfer of any length, so a short one must give fewer pairs than it declares. Slots
// past the decoded pairs must be zero, which also lets the round trip below compare the arrays
// whole.
void CheckLive(const std::uint8_t* data, std::size_t size) {
    LivePacket p;
    bool inRing = DecodeLivePacket(data, size, p);
    FUZZ_CHECK(p.pairs >= 0 && p.pairs <= LIVE_MAX_PAIRS && p.pairs <= p.declaredPairs);
    // The header takes 8 bytes and each pair 4: 21 bytes allow at most 3 pairs, since 8 + 12 = 20
    // and a fourth would need 24. The floor of 8 lets a transfer shorter than the header pass with
    // no pairs.
    FUZZ_CHECK(8 + 4 * static_cast<std::size_t>(p.pairs) <= std::max<std::size_t>(size, 8));
    FUZZ_CHECK(!inRing || (size > 0 && p.position >= 0 && p.position < RING_SIZE));
    for (int i = 0; i < LIVE_MAX_PAIRS; ++i) {
        FUZZ_CHECK(p.press[i] >= -2048 && p.press[i] <= 2047);
        FUZZ_CHECK(p.osc[i] >= -2048 && p.osc[i] <= 2047);
        FUZZ_CHECK(i < p.pairs || (p.press[i] == 0 && p.osc[i] == 0));
    }
    if (size == 0) {
        return;
    }
    // What the monitor would send for the same fields decodes to them again.
    LivePacket copy = p;
    // The input may have declared more pairs than it carried. That count is dropped, so the round
    // trip must give back the pairs actually decoded.
    copy.declaredPairs = 0;
    std::uint8_t raw[PACKET_SIZE];
    EncodeLivePacket(copy, raw);
    LivePacket again;
    FUZZ_CHECK(DecodeLivePacket(raw, sizeof raw, again) == inRing);
    FUZZ_CHECK(again.pairs == p.pairs && again.positionWord == p.positionWord);
    FUZZ_CHECK(again.heartRate == p.heartRate && again.error == p.error && again.sense == p.sense);
    FUZZ_CHECK(std::memcmp(again.press, p.press, sizeof p.press) == 0);
    FUZZ_CHECK(std::memcmp(again.osc, p.osc, sizeof p.osc) == 0);
}

void CheckResult(const std::uint8_t* data, std::size_t size) {
    // A guard on each side of the block: a part must land inside it.
    std::uint8_t area[RESULT_BLOCK_SIZE + 2 * PACKET_SIZE];
    // The block between the guards gets the same fill, so a byte changed outside the part shows up
    // there as well.
    std::memset(area, 0xA5, sizeof area);
    std::uint8_t* block = area + PACKET_SIZE;
    int placed = PlaceResultPart(data, size, block);
    int offset = ResultPartOffset(PacketType(data, size));
    FUZZ_CHECK((placed == RESULT_PART_NONE) == (offset < 0));
    for (std::size_t i = 0; i < sizeof area; ++i) {
        // Wraps to a huge value for the leading guard; the i >= PACKET_SIZE test comes first, so
        // the wrapped value is not used there.
        std::size_t at = i - PACKET_SIZE;
        bool inPart = i >= PACKET_SIZE && offset >= 0 && at >= static_cast<std::size_t>(offset) &&
                      at < static_cast<std::size_t>(offset) + RESULT_PART_SIZE;
        if (!inPart) {
            FUZZ_CHECK(area[i] == 0xA5);
        } else {
            // A part's payload starts at byte 2 of the transfer. With 10 bytes of input, bytes 2
            // to 9 are copied and the rest of the part must be zero, not the old fill.
            std::size_t from = 2 + at - static_cast<std::size_t>(offset);
            FUZZ_CHECK(area[i] == (from < size ? data[from] : 0));
        }
    }
    ResultBlock r;
    // At most one part was placed, so the decoder also meets fill bytes in the fields of the
    // others and must still give a stamp within its limit.
    DecodeResultBlock(block, r);
    FUZZ_CHECK(r.stamp.size() <= RESULT_STAMP_LENGTH);
    FUZZ_CHECK(r.stamp.find('\0') == std::string::npos);
    std::uint8_t encoded[RESULT_BLOCK_SIZE];
    EncodeResultBlock(r, encoded);
    ResultBlock again;
    DecodeResultBlock(encoded, again);
    FUZZ_CHECK(again.sbp == r.sbp && again.mbp == r.mbp && again.dbp == r.dbp &&
               again.rate == r.rate && again.number == r.number && again.error == r.error &&
               again.store == r.store && again.stamp == r.stamp);
    FUZZ_CHECK(std::memcmp(again.pulseMarks, r.pulseMarks, sizeof r.pulseMarks) == 0);
}

void CheckAnimal(const std::uint8_t* data, std::size_t size, bool longLayout) {
    AnimalInfo info = DecodeAnimalPacket(data, size, longLayout);
    const std::size_t number = AnimalNumberLength(longLayout);
    FUZZ_CHECK(info.animalNo.size() <= number && info.studyNo.size() <= number);
    FUZZ_CHECK(info.weight.size() <= 8 && info.sexAge.size() <= 8);
    FUZZ_CHECK(info.comment.size() <= ANIMAL_COMMENT_MAX);
    // The program sends back what it read, and reads that as the same texts.
    std::uint8_t packet[PACKET_SIZE] = {size ? data[0] : std::uint8_t{0}};
    EncodeAnimalPacket(info, longLayout, packet);
    FUZZ_CHECK(PacketType(packet, sizeof packet) == PKT_ANIMAL);
    // Encoding sets the type but must keep the upper four bits already in byte 0: an input
    // starting with 0x35 must still have 0x30 there afterwards.
    FUZZ_CHECK((packet[0] & 0xF0) == (size ? data[0] & 0xF0 : 0));
    AnimalInfo again = DecodeAnimalPacket(packet, sizeof packet, longLayout);
    FUZZ_CHECK(again.animalNo == info.animalNo && again.studyNo == info.studyNo);
    FUZZ_CHECK(again.weight == info.weight && again.sexAge == info.sexAge);
    FUZZ_CHECK(again.comment == info.comment);
}

// The text is encoded again under PKT_PC_VER whatever type the input had, so decoding must depend
// on the text bytes alone.
void CheckVersion(const std::uint8_t* data, std::size_t size) {
    std::string text = DecodeVersionPacket(data, size);
    FUZZ_CHECK(text.size() <= VERSION_TEXT_MAX);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    std::uint8_t packet[PACKET_SIZE];
    EncodeVersionPacket(PKT_PC_VER, text, packet);
    FUZZ_CHECK(DecodeVersionPacket(packet, sizeof packet) == text);
    (void)IsLongAnimalLayout(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int type = PacketType(data, size);
    // Type 15 must not come out for any first byte; only an empty transfer is required to give
    // PKT_NONE.
    FUZZ_CHECK(size == 0 ? type == PKT_NONE : type >= 0 && type <= 14);
    CheckLive(data, size);
    CheckResult(data, size);
    CheckAnimal(data, size, false);
    CheckAnimal(data, size, true);
    CheckVersion(data, size);
    return 0;
}
