#pragma once
// A document on an in-memory profile that tests feed with live packets and result blocks as
// the monitor sends them, for the panes to draw from.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "data/tenvra_doc.h"
#include "device/packets.h"
#include "platform/debug_log.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "platform/wall_clock.h"

class ViewsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_block = "/NX7B-views-test-" + std::to_string(getpid());
        CDebugLog::Close();
        CDebugLog::SetChannel(m_block, "/nonexistent/no-listener");
        m_doc = std::make_unique<CTenvraDoc>(m_profile, m_clock, m_prompt, "/nonexistent/");
    }
    void TearDown() override {
        m_doc.reset();
        CDebugLog::Close();
        shm_unlink(m_block.c_str());
    }

    // One live packet of n pairs at pos; pair i carries press(pos + i) and osc(pos + i).
    template <class P, class O> void Feed(int pos, int n, P press, O osc, bool start = false) {
        LivePacket p;
        p.positionWord = static_cast<std::uint16_t>(start ? LIVE_START_WORD : pos);
        p.pairs = n;
        for (int i = 0; i < n; ++i) {
            p.press[i] = static_cast<std::int16_t>(press(pos + i));
            p.osc[i] = static_cast<std::int16_t>(osc(pos + i));
        }
        std::uint8_t raw[PACKET_SIZE];
        EncodeLivePacket(p, raw);
        std::memcpy(m_doc->m_livePacket, raw, sizeof raw);
        m_doc->m_liveLength = PACKET_SIZE;
        ASSERT_GE(m_doc->ParseWavePacket(), 0);
    }

    // A result block as the monitor sends it; the rings are snapshotted.
    void TakeResult(const ResultBlock& block) {
        EncodeResultBlock(block, m_doc->m_resultBlock);
        m_doc->TakeResult();
    }

    static ResultBlock GoodResult() {
        ResultBlock b;
        b.sbp = 241;
        b.mbp = 203;
        b.dbp = 171;
        b.rate = 512;
        b.mark1 = 1200;
        b.mark2 = 2300;
        b.number = 4;
        b.stamp = "061215103045";
        for (int i = 0; i < 30; ++i) {
            b.pulseMarks[i] = static_cast<std::int16_t>(300 + 75 * i);
        }
        return b;
    }

    std::string m_block;
    CMemoryProfile m_profile;
    CManualClock m_clock{1700000000};
    CScriptedPrompt m_prompt;
    std::unique_ptr<CTenvraDoc> m_doc;
};

// How many pixels of column x (or row y) have colour c.
inline int CountInColumn(const QImage& image, int x, QColor c) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        n += image.pixelColor(x, y) == c ? 1 : 0;
    }
    return n;
}

inline int CountInRow(const QImage& image, int y, QColor c, int from = 0, int to = -1) {
    if (to < 0) {
        to = image.width();
    }
    int n = 0;
    for (int x = from; x < to; ++x) {
        n += image.pixelColor(x, y) == c ? 1 : 0;
    }
    return n;
}

inline bool AllOf(const QImage& image, QColor c) {
    for (int y = 0; y < image.height(); ++y) {
        if (CountInRow(image, y, c) != image.width()) {
            return false;
        }
    }
    return true;
}
