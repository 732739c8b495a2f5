/*
 * Drives a CTenvraDoc without a monitor: the helpers encode packets and result blocks, place them
 * in the document's own receive buffers and call its parsers directly. What comes out is read from
 * the document, from the files in the data folder or from the lists CFrameLog keeps. SetUp gives
 * each test a new folder and document, and TearDown takes them down in the reverse order. Tests
 * can move the clock and script the prompt, since the document was built on those members.
 */
#pragma once
// A document on a temporary data folder, with a frame that records what it was told, a
// manual clock and a scripted prompt.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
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
#include "recording_maker.h"

class CFrameLog : public IDocFrame {
public:
    void ReportPulseRate(std::int16_t) override {}
    void ReportSense(int) override {}
    void ReportError(int) override {}
    void ResetWave() override {}
    void InvalidateInformation() override {}
    void AddHistory(int error, const CHistoryRecord& record) override {
        // Both lists grow together, so the same index in each describes one call.
        m_errors.push_back(error);
        m_history.push_back(record);
    }
    void ShowStatusMessage(const std::string& text) override { m_status.push_back(text); }
    void SetNextRecordSeconds(int seconds) override { m_next.push_back(seconds); }

    std::vector<int> m_errors;
    std::vector<CHistoryRecord> m_history;
    std::vector<std::string> m_status;
    std::vector<int> m_next;
};

class DocFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable string,
        // and tmpl holds the real path afterwards.
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "tenvra-docops-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_root = tmpl + "/";
        m_folder = m_root + "data/";
        std::filesystem::create_directory(m_folder);
        // The process id keeps test programs running at the same time from sharing one block.
        m_block = "/NX7B-docops-test-" + std::to_string(getpid());
        CDebugLog::Close();
        CDebugLog::SetChannel(m_block, m_root + "no-listener");
        m_doc = std::make_unique<CTenvraDoc>(m_profile, m_clock, m_prompt, m_root);
        m_doc->SetFrame(&m_frame);
        m_doc->Pref().SetDataFolder(m_folder);
        ASSERT_EQ(m_doc->Pref().GetDataFolder(), m_folder);
    }
    void TearDown() override {
        // The document goes first, while its log and folder still exist; the block's name is
        // removed only after the log is closed.
        m_doc.reset();
        CDebugLog::Close();
        shm_unlink(m_block.c_str());
        std::error_code ec;
        // A test may have taken write permission from the folder to provoke a failure, and its
        // files could not be deleted without it. The error codes keep clean-up from throwing.
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_root, ec);
    }

    // Streams a recording into the rings as the monitor does, from a start packet on.
    void FeedRecording(const Samples& press, const Samples& osc) {
        // Only the first packet carries the start word; later ones carry their sample position,
        // and the last may be shorter. RING_SIZE must not exceed the 4000 samples of the arrays.
        for (int pos = 0; pos < RING_SIZE; pos += LIVE_MAX_PAIRS) {
            LivePacket p;
            p.positionWord = static_cast<std::uint16_t>(pos == 0 ? LIVE_START_WORD : pos);
            p.pairs = std::min(LIVE_MAX_PAIRS, RING_SIZE - pos);
            for (int i = 0; i < p.pairs; ++i) {
                p.press[i] = press[pos + i];
                p.osc[i] = osc[pos + i];
            }
            std::uint8_t raw[PACKET_SIZE];
            EncodeLivePacket(p, raw);
            // Clearing the whole buffer keeps bytes of an earlier packet from lingering behind
            // this one.
            std::memset(m_doc->m_livePacket, 0, sizeof m_doc->m_livePacket);
            std::memcpy(m_doc->m_livePacket, raw, sizeof raw);
            m_doc->m_liveLength = PACKET_SIZE;
            ASSERT_GE(m_doc->ParseWavePacket(), 0);
        }
    }

    // A result for stamp 06-12-15 10:30:45 (number 4, 241/203/171 counts).
    void TakeResult(std::uint8_t store = 1, std::uint8_t error = 0,
                    const std::string& stamp = "061215103045") {
        ResultBlock b;
        b.sbp = 241;
        b.mbp = 203;
        b.dbp = 171;
        b.rate = 512;
        b.mark1 = 1200;
        b.mark2 = 2300;
        b.extra = 0x1234;
        b.store = store;
        b.extraByte = 0x5A;
        b.number = 4;
        b.error = error;
        b.stamp = stamp;
        for (int i = 0; i < 30; ++i) {
            // Marks run 300, 375 and so on to 300 + 75 * 29 = 2475, the default pulse spacing of
            // MakeRecording without its jitter.
            b.pulseMarks[i] = static_cast<std::int16_t>(300 + 75 * i);
        }
        EncodeResultBlock(b, m_doc->m_resultBlock);
        m_doc->TakeResult();
    }

    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_folder)) {
            names.push_back(e.path().filename().string());
        }
        // A directory is listed in no fixed order, so sorting makes the result comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_root;
    std::string m_folder;
    std::string m_block;
    CMemoryProfile m_profile;
    CManualClock m_clock{1700000000};
    CScriptedPrompt m_prompt;
    CFrameLog m_frame;
    std::unique_ptr<CTenvraDoc> m_doc;
};
