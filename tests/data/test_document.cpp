/*
 * Tests the document with hand-built packets in place of a monitor: live packets into the ring,
 * result blocks into the record and snapshots, then status, animal and timer bookkeeping. The
 * fixture writes bytes straight into the document's buffers, calls the parser, and reads the rings
 * back or looks at the reports the frame collected. A live packet with position word 0x8000 begins
 * a recording, later ones carry a ring position and may wrap, and TakeResult trims the rings and
 * fills the snapshots. The clock is moved by hand, so times are exact.
 */
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "data/doc_frame.h"
#include "data/tenvra_doc.h"
#include "platform/debug_log.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "platform/wall_clock.h"

namespace fs = std::filesystem;

namespace {

// What the document reported, in order: "rate 72", "sense 3", "error 5", "reset", "info".
class CRecordingFrame : public IDocFrame {
public:
    void ReportPulseRate(std::int16_t rate) override {
        m_seen.push_back("rate " + std::to_string(rate));
    }
    void ReportSense(int sense) override { m_seen.push_back("sense " + std::to_string(sense)); }
    void ReportError(int error) override { m_seen.push_back("error " + std::to_string(error)); }
    void ResetWave() override { m_seen.push_back("reset"); }
    void InvalidateInformation() override { m_seen.push_back("info"); }
    void AddHistory(int error, const CHistoryRecord&) override {
        m_seen.push_back("history " + std::to_string(error));
    }
    void ShowStatusMessage(const std::string& text) override { m_seen.push_back(text); }
    void SetNextRecordSeconds(int s) override { m_seen.push_back("next " + std::to_string(s)); }
    // The reports other than the pulse rate, which repeats on its own count.
    std::vector<std::string> WithoutRate() const {
        std::vector<std::string> out;
        for (const std::string& s : m_seen) {
            // With start position 0, rfind can match only at the beginning, so this is a prefix
            // test.
            if (s.rfind("rate ", 0) != 0) {
                out.push_back(s);
            }
        }
        return out;
    }
    std::vector<std::string> m_seen;
};

struct CPair {
    std::int16_t press, osc;
};

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string, which then
        // holds the real path.
        std::string tmpl = (fs::temp_directory_path() / "tenvra-doc-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_folder = tmpl + "/";
        // The process id keeps test programs that run side by side from using the same shared
        // memory block.
        m_block = "/NX7B-doc-test-" + std::to_string(getpid());
        CDebugLog::Close();
        CDebugLog::SetChannel(m_block, m_folder + "no-listener");
        m_doc = std::make_unique<CTenvraDoc>(m_profile, m_clock, m_prompt, m_folder);
        m_doc->SetFrame(&m_frame);
    }
    void TearDown() override {
        // The document goes first, while the frame and the log channel still exist. Unlinking the
        // block then keeps the next test from reading this one's last record.
        m_doc.reset();
        CDebugLog::Close();
        shm_unlink(m_block.c_str());
        fs::remove_all(m_folder);
    }

    // Puts a live packet into the document's buffer as the reader does, and parses it.
    int Feed(std::uint16_t positionWord, const std::vector<CPair>& pairs, std::int16_t rate = 72,
             std::uint8_t error = 0, std::uint8_t sense = 0) {
        // Nothing here checks the count, so pairs must fit the packet's arrays. The return value
        // is that of ParseWavePacket: 1 when ring index 0 was written, 0 for other accepted
        // packets, -1 for one that is ignored.
        LivePacket p;
        p.positionWord = positionWord;
        p.pairs = static_cast<int>(pairs.size());
        p.heartRate = rate;
        p.error = error;
        p.sense = sense;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            p.press[i] = pairs[i].press;
            p.osc[i] = pairs[i].osc;
        }
        std::uint8_t raw[PACKET_SIZE];
        EncodeLivePacket(p, raw);
        // Cleared first so that no bytes of an earlier packet remain beyond the new one.
        std::memset(m_doc->m_livePacket, 0, sizeof m_doc->m_livePacket);
        std::memcpy(m_doc->m_livePacket, raw, sizeof raw);
        m_doc->m_liveLength = PACKET_SIZE;
        return m_doc->ParseWavePacket();
    }
    std::int16_t Press(int i) const {
        // Reads the live ring, not the snapshot made by TakeResult.
        const std::int16_t *press, *osc;
        m_doc->GetLiveBuffers(press, osc);
        return press[i];
    }
    std::int16_t Osc(int i) const {
        const std::int16_t *press, *osc;
        m_doc->GetLiveBuffers(press, osc);
        return osc[i];
    }
    // The text of the latest debug log record.
    std::string LastLogText() const {
        // Opens the block by name, as a separate reader would, so the text is what was really
        // published. If there is no block the text is empty.
        int fd = shm_open(m_block.c_str(), O_RDONLY, 0);
        if (fd < 0) {
            return std::string();
        }
        void* v = mmap(nullptr, DEBUGLOG_BLOCK_SIZE, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (v == MAP_FAILED) {
            return std::string();
        }
        // The text is copied out before the block is unmapped. The mapping itself outlives the
        // closed descriptor.
        std::string text = DecodeDebugLogRecord(static_cast<const unsigned char*>(v)).text;
        munmap(v, DEBUGLOG_BLOCK_SIZE);
        return text;
    }
    // Fills the whole ring with a recognisable old recording.
    void FillRing() {
        // The inner condition cuts the last packet at the end of the ring; a full one could wrap
        // and write index 0 again. Press and osc get opposite signs so that a mix-up shows.
        for (int pos = 0; pos < RING_SIZE; pos += LIVE_MAX_PAIRS) {
            std::vector<CPair> pairs;
            for (int i = 0; i < LIVE_MAX_PAIRS && pos + i < RING_SIZE; ++i) {
                pairs.push_back({77, -77});
            }
            Feed(static_cast<std::uint16_t>(pos), pairs);
        }
        m_frame.m_seen.clear();
    }

    std::string m_folder;
    std::string m_block;
    CMemoryProfile m_profile;
    CManualClock m_clock{1700000000};
    CScriptedPrompt m_prompt;
    CRecordingFrame m_frame;
    // Declared last so that it is destroyed before the frame whose address it was given.
    std::unique_ptr<CTenvraDoc> m_doc;
};

} // namespace

TEST_F(DocumentTest, StartsEmpty) {
    EXPECT_EQ(m_doc->GetPhase(), 99);
    EXPECT_EQ(m_doc->GetDrawMode(), 0);
    EXPECT_TRUE(m_doc->LiveEnabled());
    EXPECT_EQ(m_doc->m_prevDevId, -1);
    EXPECT_TRUE(m_doc->m_devIds.empty());
    const std::uint8_t heater[DEVICE_STATUS_SIZE] = {1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(m_doc->m_heaterStatus, heater, sizeof heater), 0);
    EXPECT_EQ(std::memcmp(&m_doc->m_menu, &m_doc->Pref().GetMenuSettings(), sizeof(MenuSettings)),
              0);
    EXPECT_EQ(m_doc->m_menu.words[MENU_PRESS], 8);
    EXPECT_EQ(m_doc->ResultSBP(), 0);
    EXPECT_EQ(m_doc->ResultStampText(), "");
    EXPECT_EQ(m_doc->LastWrittenIndex(), 0);
    EXPECT_EQ(m_doc->DeviceVersion(), "-----");
    EXPECT_FALSE(m_doc->LongAnimalNumbers());
}

// 0x8000 is position 0 with the top bit set. It clears the whole ring, moves the phase from 1 to 2
// and takes the start time from the clock. Three pairs then leave the write position at 3, one
// past the last written index.
TEST_F(DocumentTest, StartWordBeginsANewRecording) {
    FillRing();
    m_doc->SetPhase(1);
    m_clock.Set(1700000123);
    EXPECT_EQ(Feed(0x8000, {{10, -1}, {11, -2}, {12, -3}}), 1);
    EXPECT_EQ(Press(0), 10);
    EXPECT_EQ(Osc(2), -3);
    for (int i = 3; i < RING_SIZE; ++i) {
        ASSERT_EQ(Press(i), 0) << i;
        ASSERT_EQ(Osc(i), 0) << i;
    }
    EXPECT_EQ(m_doc->GetPhase(), 2);
    EXPECT_EQ(m_doc->m_recStart, 1700000123);
    EXPECT_EQ(m_doc->WritePos(), 3);
    EXPECT_EQ(m_doc->LastWrittenIndex(), 2);
    EXPECT_EQ(m_doc->PacketSamples(), 3);
    EXPECT_EQ(m_doc->PacketPos(), 0);
    EXPECT_EQ(m_doc->CurrentPressure(), 6);
    std::vector<std::string> expect = {"reset", "info"};
    EXPECT_EQ(m_frame.WithoutRate(), expect);
}

// A recording starts only when the top bit and position 0 come together. 0x8005 has the bit but
// position 5, 0x0000 has the position but not the bit, and 0x8100 means position 256, so each just
// stores its pairs.
TEST_F(DocumentTest, OrdinaryPositionsDoNotStartARecording) {
    FillRing();
    m_doc->SetPhase(1);
    const struct {
        std::uint16_t word;
        int first;
        int result;
    } cases[] = {{0x8005, 5, 0}, {0x0000, 0, 1}, {0x8000 | 0x0100, 0x100, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Feed(c.word, {{5, 6}, {7, 8}}), c.result) << std::hex << c.word;
        EXPECT_EQ(Press(c.first), 5);
        EXPECT_EQ(Osc(c.first + 1), 8);
        EXPECT_EQ(Press(c.first + 2), 77) << "the rest of the ring stays";
        EXPECT_EQ(m_doc->WritePos(), c.first + 2);
    }
    EXPECT_EQ(m_doc->GetPhase(), 1);
    EXPECT_TRUE(m_frame.WithoutRate().empty());
}

// The ring has 4000 slots and pair i goes to (3995 + i) mod 4000: pair 4 lands at 3999, pair 5 at
// 0 and pair 9 at 4. Reaching index 0 by wrapping returns 1 but does not start a recording.
TEST_F(DocumentTest, SamplesWrapPastTheEndOfTheRing) {
    std::vector<CPair> pairs;
    for (int i = 0; i < 10; ++i) {
        pairs.push_back({std::int16_t(100 + i), std::int16_t(-i)});
    }
    EXPECT_EQ(Feed(3995, pairs), 1); // index 0 was written
    EXPECT_EQ(Press(3995), 100);
    EXPECT_EQ(Press(3999), 104);
    EXPECT_EQ(Press(0), 105);
    EXPECT_EQ(Osc(4), -9);
    EXPECT_EQ(m_doc->WritePos(), 5);
    EXPECT_NE(m_doc->GetPhase(), 2);
}

// A refused packet leaves no trace: samples, rate and write position keep their values and nothing
// is reported. Position 0 ends the wait even without the top bit, and from then on position 17 is
// accepted.
TEST_F(DocumentTest, WhileResyncingOnlyAPacketAtZeroIsTaken) {
    Feed(100, {{1, 1}}, 60, 0);
    m_doc->SetResync(true);
    m_frame.m_seen.clear();
    EXPECT_EQ(Feed(17, {{9, 9}}, 99, 4), -1);
    EXPECT_EQ(Press(17), 0);
    EXPECT_EQ(m_doc->PulseRate(), 60);
    EXPECT_EQ(m_doc->WritePos(), 101);
    EXPECT_TRUE(m_doc->Resync());
    EXPECT_TRUE(m_frame.m_seen.empty());

    EXPECT_EQ(Feed(0, {{3, 3}}, 99, 0), 1);
    EXPECT_FALSE(m_doc->Resync());
    EXPECT_EQ(m_doc->PulseRate(), 99);
    EXPECT_EQ(Feed(17, {{9, 9}}), 0);
}

// Reports are made per sample, so a packet without pairs announces nothing. The next packet brings
// the same values and they are still reported, so the comparison is with what was last reported,
// not with the last packet.
TEST_F(DocumentTest, EmptyPacketMovesTheWritePositionOnly) {
    Feed(50, {{1, 1}}, 60);
    m_frame.m_seen.clear();
    EXPECT_EQ(Feed(200, {}, 81, 5, 3), 0);
    EXPECT_EQ(m_doc->WritePos(), 200);
    EXPECT_EQ(m_doc->PacketSamples(), 0);
    EXPECT_EQ(m_doc->PulseRate(), 81);
    EXPECT_TRUE(m_frame.m_seen.empty());
    // The error code is taken; it is reported with the next sample.
    Feed(201, {{1, 1}}, 81, 5, 3);
    std::vector<std::string> expect = {"rate 81", "sense 3", "error 5"};
    EXPECT_EQ(m_frame.m_seen, expect);
}

// The first sample reports the change from 0 to 72, and the count then repeats it at 31 and 62.
// The next report would fall at 93, so the loops must feed at least 63 and at most 93 samples for
// the list to hold.
TEST_F(DocumentTest, UnchangedPulseRateIsReportedAgainAfterThirtyOneSamples) {
    std::vector<int> reportedAt;
    int sample = 0;
    for (int packet = 0; packet < 5; ++packet) {
        std::vector<CPair> pairs(LIVE_MAX_PAIRS, CPair{0, 0});
        for (int i = 0; i < LIVE_MAX_PAIRS; ++i) {
            m_frame.m_seen.clear();
            // One pair at a time, so that each report can be placed.
            Feed(static_cast<std::uint16_t>(1 + sample), {pairs[i]}, 72);
            if (!m_frame.m_seen.empty()) {
                EXPECT_EQ(m_frame.m_seen[0], "rate 72");
                reportedAt.push_back(sample);
            }
            ++sample;
        }
    }
    std::vector<int> expect = {0, 31, 62};
    EXPECT_EQ(reportedAt, expect);
    // A change is reported at once.
    m_frame.m_seen.clear();
    Feed(500, {{0, 0}}, 73);
    EXPECT_EQ(m_frame.m_seen, std::vector<std::string>{"rate 73"});
}

// Zero is the starting value of all three, so the first packet reports nothing. In the second, two
// samples give one report of each change, and going back to error 0 counts as a change too.
TEST_F(DocumentTest, SenseAndErrorAreReportedOnChange) {
    Feed(1, {{0, 0}, {0, 0}}, 0, 0, 0);
    EXPECT_TRUE(m_frame.m_seen.empty());
    Feed(3, {{0, 0}, {0, 0}}, 0, 16, 5);
    std::vector<std::string> expect = {"sense 5", "error 16"};
    EXPECT_EQ(m_frame.m_seen, expect);
    m_frame.m_seen.clear();
    Feed(5, {{0, 0}}, 0, 0, 5);
    EXPECT_EQ(m_frame.m_seen, std::vector<std::string>{"error 0"});
}

// 4000 is the first position past the ring and 0x0FFF is 4095. Both are refused whole, so the
// write position stays at 11 and the rate at 60.
TEST_F(DocumentTest, BadLivePacketsAreIgnored) {
    Feed(10, {{4, 4}}, 60);
    // A position outside the ring: nothing changes.
    EXPECT_EQ(Feed(4000, {{9, 9}}, 99, 3), -1);
    EXPECT_EQ(Feed(0x0FFF, {{9, 9}}, 99, 3), -1);
    EXPECT_EQ(m_doc->WritePos(), 11);
    EXPECT_EQ(m_doc->PulseRate(), 60);
    // Nothing read.
    m_doc->m_liveLength = 0;
    EXPECT_EQ(m_doc->ParseWavePacket(), -1);
    // A count beyond the bytes read: only the whole pairs inside them are stored.
    LivePacket p;
    p.positionWord = 20;
    p.declaredPairs = 5;
    p.pairs = 5;
    for (int i = 0; i < 5; ++i) {
        p.press[i] = std::int16_t(30 + i);
    }
    std::uint8_t raw[PACKET_SIZE];
    EncodeLivePacket(p, raw);
    std::memset(m_doc->m_livePacket, 0, sizeof m_doc->m_livePacket);
    // These 21 bytes hold three whole pairs. Slots 20 to 22 get press values 30 to 32, slot 23
    // stays 0 and the write position becomes 20 + 3, although the packet declares five.
    std::memcpy(m_doc->m_livePacket, raw, 21);
    m_doc->m_liveLength = 21;
    EXPECT_EQ(m_doc->ParseWavePacket(), 0);
    EXPECT_EQ(m_doc->PacketSamples(), 3);
    EXPECT_EQ(Press(22), 32);
    EXPECT_EQ(Press(23), 0);
    EXPECT_EQ(m_doc->WritePos(), 23);
}

// Samples from the write position to the end of the ring are zeroed, but only when the position is
// above 20: at 20 the ring stays whole, at 21 slots 21 to 3999 become 0.
TEST_F(DocumentTest, TakeResultTrimsTheRingBehindTheWritePosition) {
    const struct {
        int writePos;
        int zeroFrom; // RING_SIZE: nothing trimmed
    } cases[] = {{15, RING_SIZE}, {20, RING_SIZE}, {21, 21}, {2500, 2500}};
    for (const auto& c : cases) {
        FillRing();
        // Writes the filler value again, so the samples stay the same and only the write position
        // moves.
        Feed(static_cast<std::uint16_t>(c.writePos - 1), {{77, -77}});
        ASSERT_EQ(m_doc->WritePos(), c.writePos);
        EXPECT_EQ(m_doc->TakeResult(), 0);
        const std::int16_t *press, *osc;
        m_doc->GetSnapshots(press, osc);
        for (int i = 0; i < RING_SIZE; ++i) {
            std::int16_t expect = i < c.zeroFrom ? 77 : 0;
            ASSERT_EQ(press[i], expect) << c.writePos << " at " << i;
            ASSERT_EQ(osc[i], -expect) << c.writePos << " at " << i;
            ASSERT_EQ(Press(i), expect) << "the live ring is trimmed too";
        }
    }
}

// Pressures are halved and halves go away from zero: 241 gives 121 and -3 gives -2. The rate is
// kept as sent.
TEST_F(DocumentTest, TakeResultReplacesTheRecord) {
    ResultBlock r;
    r.sbp = 241;
    r.mbp = -3;
    r.dbp = 2;
    r.rate = 500;
    r.mark1 = 1000;
    r.mark2 = 2000;
    r.error = 17;
    r.number = 4;
    r.stamp = "240615093045";
    r.pulseMarks[0] = 123;
    EncodeResultBlock(r, m_doc->m_resultBlock);
    m_doc->TakeResult();
    EXPECT_EQ(m_doc->ResultSBP(), 121);
    EXPECT_EQ(m_doc->ResultMBP(), -2);
    EXPECT_EQ(m_doc->ResultDBP(), 1);
    EXPECT_EQ(m_doc->ResultRate(), 500);
    EXPECT_EQ(m_doc->ResultError(), 17);
    EXPECT_EQ(m_doc->ResultNumber(), 4);
    std::int16_t m1 = 0, m2 = 0;
    m_doc->ResultMarks(m1, m2);
    EXPECT_EQ(m1, 1000);
    EXPECT_EQ(m2, 2000);
    EXPECT_EQ(m_doc->ResultPulseMarks()[0], 123);
    EXPECT_EQ(m_doc->ResultStampText(), "24/06/15 09:30:45");

    // An eleven-character stamp gives no text.
    std::memset(m_doc->m_resultBlock + 26 + 11, 0, 1);
    // The stamp is twelve characters from byte 26 of the block. The zero in the twelfth place ends
    // it early, and the text needs all twelve.
    m_doc->TakeResult();
    EXPECT_EQ(m_doc->Result().GetStamp(), "24061509304");
    EXPECT_EQ(m_doc->ResultStampText(), "");
    // Any byte values give valid text.
    std::memcpy(m_doc->m_resultBlock + 26,
                "\xFF"
                "40615093045",
                12);
    m_doc->TakeResult();
    // The byte 0xFF becomes the two-byte UTF-8 form of that character. Both literals are split
    // because a hex escape would otherwise swallow the digits after it.
    EXPECT_EQ(m_doc->ResultStampText(), "\xC3\xBF"
                                        "4/06/15 09:30:45");
}

// A value outside the set is refused: the mode stays 1 and the user is told.
TEST_F(DocumentTest, DrawModeAcceptsOnlyItsValues) {
    for (int mode : {1, 2, 97, 98, 99, 0}) {
        m_doc->SetDrawMode(mode);
        EXPECT_EQ(m_doc->GetDrawMode(), mode);
    }
    EXPECT_TRUE(m_prompt.Asks().empty());
    m_doc->SetDrawMode(1);
    m_doc->SetDrawMode(3);
    EXPECT_EQ(m_doc->GetDrawMode(), 1);
    ASSERT_EQ(m_prompt.Asks().size(), 1u);
    EXPECT_EQ(m_prompt.Asks()[0].text, "set Drawmode invalid value");
    EXPECT_EQ(m_prompt.Asks()[0].flags & MB_ICONMASK, MB_ICONSTOP);
}

// Temperatures are in tenths, low byte first: 0x0156 is 342, read as 34.2, and lies below the set
// point 0x0163, which is 355. A new set point of 300 is stored as 0x2C, 0x01, and 342 is no longer
// below it.
TEST_F(DocumentTest, HeaterStatus) {
    const std::uint8_t wire[DEVICE_STATUS_SIZE] = {0, 0x63, 0x01, 1, 0x56, 0x01, 1};
    std::uint8_t record[DEVICE_STATUS_SIZE];
    StatusRecordFromWire(wire, record);
    m_doc->StoreStatus(record);
    EXPECT_FLOAT_EQ(m_doc->Temperature(), 34.2f);
    EXPECT_TRUE(m_doc->BelowSetPoint());
    m_doc->SetSetPoint(300);
    EXPECT_EQ(m_doc->m_heaterStatus[1], 0x2C);
    EXPECT_EQ(m_doc->m_heaterStatus[2], 0x01);
    EXPECT_FALSE(m_doc->BelowSetPoint());
    m_doc->SetSetPoint(HEATER_OFF);
    EXPECT_FALSE(m_doc->BelowSetPoint());
}

// The device version decides how much of a twelve-character animal number survives the way out and
// back: the last eight characters or the last three. The comment is cut from 40 characters to 32.
TEST_F(DocumentTest, AnimalInformationBothWaysByVersion) {
    const struct {
        const char* version;
        const char* animal;
    } cases[] = {{"V1.02", "EFGHIJKL"}, {"V1.09", "JKL"}, {"V1.0A", "JKL"}};
    for (const auto& c : cases) {
        m_doc->SetDeviceVersion(c.version);
        m_doc->Pref().SetIdNo("ABCDEFGHIJKL");
        m_doc->Pref().SetComment(std::string(40, 'k'));
        m_doc->Pref().SetWeight("30g \xC2\xB5"); // a micro sign: one byte on the monitor
        m_doc->m_animalPacket[0] = 0x06;
        std::memset(m_doc->m_animalPacket + 1, 0xEE, ANIMAL_PACKET_BUFFER - 1);
        m_doc->BuildAnimalPacket();
        EXPECT_EQ(m_doc->m_animalPacket[0], 0x06);
        for (std::size_t i = PACKET_SIZE; i < ANIMAL_PACKET_BUFFER; ++i) {
            ASSERT_EQ(m_doc->m_animalPacket[i], 0) << i;
        }
        // Where the weight starts depends on the version. The micro sign is its fifth character,
        // hence the offset 4.
        std::size_t weightAt = m_doc->LongAnimalNumbers() ? 17 : 7;
        EXPECT_EQ(m_doc->m_animalPacket[weightAt + 4], 0xB5);

        // Emptied so that the values checked below can come only from the packet.
        m_doc->Pref().SetIdNo("");
        m_doc->Pref().SetComment("");
        m_doc->Pref().SetWeight("");
        m_doc->m_animalLength = PACKET_SIZE;
        m_doc->DecodeAnimalPacket();
        EXPECT_EQ(m_doc->Pref().GetIdNo(), c.animal) << c.version;
        EXPECT_EQ(m_doc->Pref().GetComment(), std::string(32, 'k'));
        EXPECT_EQ(m_doc->Pref().GetWeight(), "30g \xC2\xB5");
    }
}

TEST_F(DocumentTest, BookkeepingAndSettings) {
    m_clock.Set(1700000500);
    m_doc->MarkTimerStart();
    EXPECT_EQ(m_doc->m_recStart, 1700000500);
    EXPECT_EQ(m_doc->Timer().GetStartTime(), 1700000500);
    m_clock.Advance(60);
    m_doc->MarkRecordEnd();
    EXPECT_EQ(m_doc->m_recEnd, 1700000560);

    // Three ids but room for two: the copy stops at the size given and returns the number copied.
    m_doc->m_devIds = {4, 0, 9};
    std::int16_t ids[2] = {-1, -1};
    EXPECT_EQ(m_doc->CopyDeviceIds(ids, 2), 2u);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], 0);

    m_doc->SetVersionRead(1);
    EXPECT_EQ(m_doc->VersionRead(), 1);
    EXPECT_EQ(LastLogText(), "Mark readBPVer :1");
    m_doc->SetDbpEnabled(1);
    EXPECT_EQ(m_doc->DbpEnabled(), 1);

    // Timer tracing needs both the trace mode and the timer mode.
    EXPECT_FALSE(m_doc->TimerTraceOn());
    m_doc->Pref().SetTraceMode(1);
    EXPECT_FALSE(m_doc->TimerTraceOn());
    m_doc->Pref().SetTimerMode(1);
    EXPECT_TRUE(m_doc->TimerTraceOn());

    m_doc->SaveWindowRect(5, 6, 705, 506);
    EXPECT_EQ(m_profile.GetInt("TenvraKE_1", "frameRight", 0), 705);
}

// Only the contents are cleared; the write position stays at 30 + 2 = 32.
TEST_F(DocumentTest, ClearLiveZeroesRingsAndPacketButKeepsThePosition) {
    Feed(30, {{5, 5}, {6, 6}});
    m_doc->ClearLive();
    EXPECT_EQ(Press(30), 0);
    EXPECT_EQ(Osc(31), 0);
    for (std::uint8_t b : m_doc->m_livePacket) {
        ASSERT_EQ(b, 0);
    }
    EXPECT_EQ(m_doc->WritePos(), 32);
}
