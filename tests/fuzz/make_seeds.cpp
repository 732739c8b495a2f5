// Writes the seed corpus from the project's own encoders: make_seeds CORPUS_FOLDER writes
// CORPUS_FOLDER/<target>/seed-* for every target but data_file, whose seeds are files of
// tenvra-simulate (scripts/fuzz.sh seeds does both).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/control_records.h"
#include "device/packets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// name is "seed-..." or, for the inputs of past findings, "regression-...".
void Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
    // Creates the target's folder on demand, so main only has to pass the path; an existing folder
    // is left as it is.
    std::filesystem::create_directories(folder);
    // "live-start" is written as "seed-live-start", while a name that begins with "regression-" is
    // kept unchanged.
    const bool regression = name.rfind("regression-", 0) == 0;
    std::ofstream out(folder + (regression ? "/" : "/seed-") + name,
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& folder, const std::string& name, const std::string& text) {
    // The bytes go out through a binary stream, so "\r\n" and "\n" in a seed stay exactly as
    // written.
    Write(folder, name, Bytes(text.begin(), text.end()));
}

// Taking the array by reference fixes its size at compile time; length may shorten the copy but
// must not exceed PACKET_SIZE.
Bytes Packet(const std::uint8_t (&p)[PACKET_SIZE], std::size_t length = PACKET_SIZE) {
    return Bytes(p, p + length);
}

Bytes Live(int position, bool start) {
    LivePacket p;
    // A starting packet carries LIVE_START_WORD in place of its position; the position then only
    // shifts the pressure values.
    p.positionWord = static_cast<std::uint16_t>(start ? LIVE_START_WORD : position);
    p.pairs = LIVE_MAX_PAIRS;
    p.heartRate = 420;
    p.sense = 3;
    for (int i = 0; i < p.pairs; ++i) {
        p.press[i] = static_cast<std::int16_t>(300 + position + i);
        // Repeats -80, -40, 0, 40, 80, so the samples cover both signs.
        p.osc[i] = static_cast<std::int16_t>((i % 5) * 40 - 80);
    }
    std::uint8_t raw[PACKET_SIZE];
    EncodeLivePacket(p, raw);
    return Packet(raw);
}

// Fills one result block and cuts it into three packets. They are returned in the order A, B, C,
// which callers rely on when they index or append them.
std::vector<Bytes> ResultParts(std::uint8_t store, const std::string& stamp) {
    ResultBlock b;
    b.sbp = 241;
    b.mbp = 203;
    b.dbp = 171;
    b.rate = 512;
    b.mark1 = 1200;
    b.mark2 = 2300;
    b.store = store;
    b.number = 4;
    b.stamp = stamp;
    for (int i = 0; i < 30; ++i) {
        // Rises evenly from 300 to 300 + 75 * 29 = 2475.
        b.pulseMarks[i] = static_cast<std::int16_t>(300 + 75 * i);
    }
    std::uint8_t block[RESULT_BLOCK_SIZE];
    EncodeResultBlock(b, block);
    std::vector<Bytes> parts;
    for (int type : {PKT_RESULT_A, PKT_RESULT_B, PKT_RESULT_C}) {
        std::uint8_t raw[PACKET_SIZE];
        EncodeResultPart(block, type, raw);
        parts.push_back(Packet(raw));
    }
    return parts;
}

Bytes Animal(bool longLayout) {
    AnimalInfo info{"12345678", "S-0042", "31.5g", "M/8w", "cage 7, second week of the study"};
    // Zeroed first because the encoder keeps the upper four bits of byte 0, which would otherwise
    // be whatever was on the stack.
    std::uint8_t raw[PACKET_SIZE] = {};
    EncodeAnimalPacket(info, longLayout, raw);
    return Packet(raw);
}

Bytes Version(int type, const std::string& text) {
    std::uint8_t raw[PACKET_SIZE];
    EncodeVersionPacket(type, text, raw);
    return Packet(raw);
}

void Packets(const std::string& f) {
    Write(f, "live-start", Live(0, true));
    Write(f, "live-middle", Live(1400, false));
    // The header and three pairs take 8 + 3 * 4 = 20 bytes, so cutting at 21 leaves a single byte
    // of the next pair.
    Bytes shortLive = Live(28, false);
    shortLive.resize(21); // a transfer that ends inside the fourth pair
    Write(f, "live-short", shortLive);
    std::vector<Bytes> parts = ResultParts(1, "061215103045");
    Write(f, "result-a", parts[0]);
    Write(f, "result-b", parts[1]);
    Write(f, "result-c", parts[2]);
    Write(f, "animal-short", Animal(false));
    Write(f, "animal-long", Animal(true));
    Write(f, "version", Version(PKT_DEV_VER, "NX-7B 1.07"));
    Write(f, "id-menu", Bytes{0x0F, 0x01, 0x02});
}

void ControlRecords(const std::string& f) {
    DeviceMenu menu{8, 2, 3, 0x27, 1, 1, 0};
    // One buffer serves the menu and both clock forms; each Write must come before the next
    // encoder overwrites it.
    std::uint8_t r[8];
    EncodeDeviceMenu(menu, r);
    Write(f, "menu", Bytes(r, r + 8));
    // Two seconds before midnight on the last day of February in a common year, so small changes
    // reach the rollover of each field up to the month.
    DeviceClock clock{2026, 2, 28, 23, 59, 58, 6};
    EncodeClockBcd(clock, r);
    Write(f, "clock-bcd", Bytes(r, r + 8));
    EncodeClockSet(clock, r);
    Write(f, "clock-set", Bytes(r, r + 8));
    DeviceStatus status{true, 375, true, 362, false};
    std::uint8_t wire[DEVICE_STATUS_SIZE];
    EncodeDeviceStatus(status, wire);
    Write(f, "status", Bytes(wire, wire + sizeof wire));
    Write(f, "state-view", Bytes{EncodeDeviceState(DEV_STATE_VIEW)});
}

// The document's items: a length below 0x80 and a transfer, or a frame call from 0x80.
void AddTransfer(Bytes& out, const Bytes& packet) {
    // The length must fit below 0x80, or the reader would take it for a frame call and lose step
    // with everything after it.
    out.push_back(static_cast<std::uint8_t>(packet.size()));
    out.insert(out.end(), packet.begin(), packet.end());
}

// Builds whole sessions: the settings byte comes first, then transfers and frame calls in the
// order the document is to receive them.
void Document(const std::string& f) {
    for (int settings : {0x00, 0x15}) { // always keep, type 1; keep when no error, timer mode
        Bytes s{static_cast<std::uint8_t>(settings)};
        AddTransfer(s, Version(PKT_DEV_VER, "NX-7B 1.07"));
        AddTransfer(s, Animal(true));
        s.insert(s.end(), {0x80, 1, 0x2C, 1, 0, 0x70, 1, 0});
        // Steps by a full packet so that each transfer continues where the last one ended; only
        // the first carries the start word.
        for (int pos = 0; pos < 140; pos += LIVE_MAX_PAIRS) {
            AddTransfer(s, Live(pos, pos == 0));
        }
        for (const Bytes& part : ResultParts(1, "061215103045")) {
            AddTransfer(s, part);
        }
        s.push_back(0x81);
        Write(f, settings ? "measure-timer" : "measure", s);
    }
    Bytes odd{0x00};
    AddTransfer(odd, Live(3999, false));
    AddTransfer(odd, Live(4000, false));
    // The stamp here has 4 characters where the ordinary sessions use 12.
    for (const Bytes& part : ResultParts(1, "0612")) {
        AddTransfer(odd, part);
    }
    odd.insert(odd.end(), {0x83, 0x87, 0x05});
    Write(f, "ring-end", odd);

    // A stamp with bytes from 0x80 up: its text is longer in UTF-8 than in characters.
    Bytes latin{0x00};
    // The literal is split because a hex escape takes in every hex digit that follows: "\xE91030"
    // would be read as one oversized escape, not as a byte and four digits.
    for (const Bytes& part : ResultParts(1, "0612\xE9"
                                            "1030\xFC"
                                            "5")) {
        AddTransfer(latin, part);
    }
    Write(f, "regression-stamp-latin1", latin);
    // The short sweep chosen while the long one stands past its middle, then repainted.
    Bytes span{0x00};
    // No packet here has the start word, so the sweep is entered at position 1400.
    for (int pos = 1400; pos < 1500; pos += LIVE_MAX_PAIRS) {
        AddTransfer(span, Live(pos, false));
    }
    span.insert(span.end(), {0x88, 0x8C});
    AddTransfer(span, Live(1500, false));
    Write(f, "regression-span-after-sweep", span);
}

// The three texts vary the line ends, blank lines, leading spaces and tabs, and text after a
// number. The negative entry has the sign that the timer dialog's array gives to the repeat
// period.
void TimerFile(const std::string& f) {
    WriteText(f, "intervals", "60\n120\n300\n");
    WriteText(f, "repeat", "0\r\n30\r\n-600\r\n");
    WriteText(f, "blanks", "  15\n\n\t45 seconds\n-\n");
}

// One byte per key in the order the store asks (0 = absent), then the key's text.
void Preference(const std::string& f) {
    // Reading past the end of an input also gives 0, so the exact length is not critical: keys
    // beyond it count as absent too.
    Bytes none(40, 0);
    Write(f, "empty", none);
    // Values are matched to keys purely by position, so a change in the order in which the store
    // asks moves them to other keys. Keys after the sixteenth are absent.
    Bytes some;
    for (const char* v : {"1", "1", "0", "2", "3", "17", "1", "5", "0", " 16777215 ", "8421504",
                          "-1", "10", "20", "810", "620"}) {
        // Each value is a presence byte, a length and the text: "17" becomes 1, 2, '1', '7'.
        some.push_back(1);
        some.push_back(static_cast<std::uint8_t>(std::strlen(v)));
        some.insert(some.end(), v, v + std::strlen(v));
    }
    Write(f, "monitor", some);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds CORPUS_FOLDER\n");
        return 2;
    }
    const std::string root = argv[1];
    // The folder names must match the target names, as the corpus is laid out by target.
    Packets(root + "/packets");
    ControlRecords(root + "/control_records");
    Document(root + "/document");
    TimerFile(root + "/timer_file");
    Preference(root + "/preference");
    return 0;
}
