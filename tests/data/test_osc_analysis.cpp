#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "data/osc_analysis.h"
#include "recording_maker.h"

namespace {

std::vector<int> PulseList(const COscAnalysis& a) {
    return std::vector<int>(a.Pulses(), a.Pulses() + a.PulseCount());
}

bool EnvelopeEmpty(const COscAnalysis& a) {
    return std::all_of(a.Envelope(), a.Envelope() + 4000,
                       [](std::int16_t v) { return v == ENVELOPE_NONE; });
}

// Regular pulses every `interval` samples from sample 150 with the given amplitudes; the
// expected list holds each pulse's peak, except the last, which keeps its onset index.
struct CTrain {
    Samples press = Falling(600, 400);
    Samples osc = Constant(0);
    std::vector<int> peaks;
};

CTrain Train(const std::vector<int>& amplitudes, int interval = 90) {
    CTrain t;
    for (std::size_t k = 0; k < amplitudes.size(); ++k) {
        int onset = 150 + static_cast<int>(k) * interval;
        AddPulse(t.osc, onset, amplitudes[k]);
        t.peaks.push_back(onset + 10);
    }
    return t;
}

TEST(OscAnalysis, FlatSignalFindsNoPulseAndLeavesTheEnvelopeEmpty) {
    COscAnalysis a;
    Samples press = Falling(600, 100);
    Samples osc = Constant(700);
    a.Run(press.data(), osc.data(), 0);
    EXPECT_EQ(a.PulseCount(), 0);
    EXPECT_TRUE(EnvelopeEmpty(a));
}

TEST(OscAnalysis, PeakIsTheFirstSampleThatReachesTheClip) {
    CTrain t = Train(std::vector<int>(10, 900));
    // Pulse 3 reaches 1500, dips, then climbs to 1700 within the same interval.
    int onset = 150 + 3 * 90;
    t.osc[onset + 10] = 1500;
    t.osc[onset + 11] = 1400;
    t.osc[onset + 12] = 1700;
    COscAnalysis a;
    a.Run(t.press.data(), t.osc.data(), 0);
    std::vector<int> list = PulseList(a);
    EXPECT_NE(std::find(list.begin(), list.end(), onset + 10), list.end());
    EXPECT_EQ(std::find(list.begin(), list.end(), onset + 12), list.end());
}

TEST(OscAnalysis, SmallBumpMergesIntoThePulseWithin80Samples) {
    for (int distance : {80, 81}) {
        SCOPED_TRACE(distance);
        CTrain t;
        int bumpPeak = 0;
        for (int k = 0; k < 10; ++k) {
            int onset = 150 + k * 160;
            AddPulse(t.osc, onset, 900);
            if (k == 4) {
                // A third of 900 or less, `distance` samples after the pulse's peak.
                AddPulse(t.osc, onset + distance, 300);
                bumpPeak = onset + distance + 10;
            }
        }
        COscAnalysis a;
        a.Run(t.press.data(), t.osc.data(), 0);
        std::vector<int> list = PulseList(a);
        bool kept = std::find(list.begin(), list.end(), bumpPeak) != list.end();
        EXPECT_EQ(kept, distance == 81);
        EXPECT_EQ(a.PulseCount(), distance == 81 ? 11 : 10);
    }
}

TEST(OscAnalysis, RunIsCutAfterTheLargestPulse) {
    struct Case {
        int pulses;
        int largest;
        int kept;
    } cases[] = {
        {40, 3, 32}, // 32 or more: 32 whatever the largest, not 3 + 10
        {32, 3, 32}, // exactly 32 counts as 32 or more
        {10, 2, 10}, // cut at 12 keeps all 10
        {20, 2, 12}, // cut at 2 + 10
        {20, 7, 18}, // cut at 2 * 7 + 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pulses);
        std::vector<int> amplitudes(c.pulses, 600);
        amplitudes[c.largest] = 900;
        CTrain t = Train(amplitudes);
        COscAnalysis a;
        a.Run(t.press.data(), t.osc.data(), 0);
        ASSERT_EQ(a.PulseCount(), c.kept);
        EXPECT_EQ(a.Pulses()[0], t.peaks[0]);
        EXPECT_EQ(a.Pulses()[c.kept - 2], t.peaks[c.kept - 2]);
        EXPECT_EQ(a.FitPointCount(), c.kept - 1); // the last point made is not fitted
        EXPECT_TRUE(a.HasFit());
    }
}

TEST(OscAnalysis, PulsesBeforeAGapAreLeftOutUnlessCloseAndRegular) {
    // Early beats, a pause, then a regular run of 20 pulses every 90 samples.
    struct Case {
        const char* what;
        int early;    // early beats
        int spacing;  // their distance
        int runStart; // first onset of the run
        int first;    // expected first kept pulse
        int count;    // expected kept pulses
    } cases[] = {
        {"three beats far before the run", 3, 100, 1200, 1210, 20},
        // Nine beats: the pause after the eighth step is still looked for.
        {"nine beats far before the run", 9, 100, 1600, 1610, 20},
        // Ten beats: nine steps without a pause end the search before it.
        {"ten beats before the run", 10, 100, 1600, 160, 30},
        // Regular beats less than 400 samples before the run's first pulse are taken back
        // (440 is exactly 400 before 840), but only after two regular steps.
        {"beats just before the run", 8, 70, 830, 510, 23},
        {"two beats just before the run", 2, 70, 450, 460, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTrain t;
        for (int k = 0; k < c.early; ++k) {
            AddPulse(t.osc, 150 + k * c.spacing, 600);
        }
        for (int k = 0; k < 20; ++k) {
            AddPulse(t.osc, c.runStart + k * 90, 600);
        }
        COscAnalysis a;
        a.Run(t.press.data(), t.osc.data(), 0);
        EXPECT_EQ(a.PulseCount(), c.count);
        EXPECT_EQ(a.Pulses()[0], c.first);
    }
}

TEST(OscAnalysis, PressureFloorEndsTheList) {
    // Pulses every 100 samples; the pressure steps down from `high` to `low` at sample 1450.
    struct Case {
        int high;
        int low;
        int count;
    } cases[] = {
        {600, 150, 13}, // below 600 / 2 - 20: the list ends at the pulse before the step
        {60, 19, 13},   // 60 / 2 - 20 is below the least floor of 20
        {60, 20, 20},   // at the floor is not below it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.high << "/" << c.low);
        CTrain t;
        t.press = Constant(c.low);
        std::fill(t.press.begin(), t.press.begin() + 1450, static_cast<std::int16_t>(c.high));
        for (int k = 0; k < 20; ++k) {
            AddPulse(t.osc, 200 + k * 100, 600);
        }
        COscAnalysis a;
        a.Run(t.press.data(), t.osc.data(), 0);
        ASSERT_EQ(a.PulseCount(), c.count);
        EXPECT_EQ(a.FitPointCount(), c.count - 1);
        if (c.count == 13) {
            EXPECT_EQ(a.Pulses()[12], 1410); // the last pulse before the pressure fell
            EXPECT_NE(a.Envelope()[1409], ENVELOPE_NONE);
            EXPECT_EQ(a.Envelope()[1410], ENVELOPE_NONE);
        }
    }
}

TEST(OscAnalysis, LastTenSamplesDoNotSetTheBaseline) {
    CRecording r = MakeRecording(12);
    COscAnalysis plain;
    plain.Run(r.press.data(), r.osc.data(), 0);
    ASSERT_TRUE(plain.HasFit());
    Samples osc = r.osc;
    osc[3999] = -1000; // among the last ten samples, left out of the minimum
    COscAnalysis dipped;
    dipped.Run(r.press.data(), osc.data(), 0);
    EXPECT_TRUE(std::equal(plain.Envelope(), plain.Envelope() + 4000, dipped.Envelope()));
    EXPECT_EQ(dipped.Osc()[0], plain.Osc()[0]);
}

TEST(OscAnalysis, RealisticRecordingGivesAnEnvelopeThatFollowsThePulses) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        CRecording r = MakeRecording(seed, 70 + static_cast<int>(seed % 4) * 10);
        COscAnalysis a;
        a.Run(r.press.data(), r.osc.data(), 0);
        ASSERT_GE(a.PulseCount(), 5);
        ASSERT_TRUE(a.HasFit());
        const std::int16_t* env = a.Envelope();
        int first = a.Pulses()[0];
        int last = a.Pulses()[a.PulseCount() - 1];
        for (int s = 0; s < 4000; ++s) {
            ASSERT_EQ(env[s] == ENVELOPE_NONE, s < first || s >= last) << "at " << s;
        }
        // At every kept pulse but the last, the curve is near that pulse's amplitude above
        // the baseline (the fit points average three neighbours, so allow a quarter of the
        // largest pulse).
        int largest = *std::max_element(r.amplitudes.begin(), r.amplitudes.end());
        for (int k = 0; k + 1 < a.PulseCount(); ++k) {
            int peak = a.Pulses()[k];
            auto it = std::find(r.peaks.begin(), r.peaks.end(), peak);
            ASSERT_NE(it, r.peaks.end()) << "pulse list entry " << peak << " is no peak";
            int amplitude = r.amplitudes[it - r.peaks.begin()];
            EXPECT_LE(std::abs(env[peak] - amplitude), largest / 4) << "at " << peak;
        }
    }
}

TEST(OscAnalysis, TooFewPointsOrAnErrorLeaveNoCurveOfAnEarlierRun) {
    COscAnalysis a;
    CRecording good = MakeRecording(7);
    a.Run(good.press.data(), good.osc.data(), 0);
    ASSERT_TRUE(a.HasFit());
    ASSERT_FALSE(EnvelopeEmpty(a));

    CTrain few = Train({600, 600, 600}, 120); // three pulses make too few fit points
    a.Run(few.press.data(), few.osc.data(), 0);
    EXPECT_EQ(a.PulseCount(), 3);
    EXPECT_FALSE(a.HasFit());
    EXPECT_TRUE(EnvelopeEmpty(a));

    a.Run(good.press.data(), good.osc.data(), 0);
    ASSERT_FALSE(EnvelopeEmpty(a));
    a.Run(good.press.data(), good.osc.data(), 16);
    EXPECT_TRUE(EnvelopeEmpty(a));
    EXPECT_EQ(a.PulseCount(), 0);
}

TEST(OscAnalysis, ExtremeInputsNeverReadOutsideTheRecordingOrWrap) {
    // Alternating full-scale samples: an onset at almost every other sample, far more than
    // the list holds; and values that overflow 16-bit sums.
    Samples press = Falling(600, 100);
    Samples osc;
    for (int i = 0; i < 4000; ++i) {
        osc[i] = static_cast<std::int16_t>((i / 12) % 2 ? 32000 : -32000);
    }
    COscAnalysis a;
    a.Run(press.data(), osc.data(), 0);
    EXPECT_LE(a.PulseCount(), 100);
    for (int s = 0; s < 4000; ++s) {
        ASSERT_TRUE(a.Envelope()[s] == ENVELOPE_NONE ||
                    (a.Envelope()[s] >= -32767 && a.Envelope()[s] <= 32767));
    }

    // Many small regular pulses: more than 100 onsets.
    CTrain dense;
    for (int onset = 110; onset + 40 < 4000; onset += 36) {
        AddPulse(dense.osc, onset, 500, 10, 20);
    }
    a.Run(dense.press.data(), dense.osc.data(), 0);
    EXPECT_LE(a.PulseCount(), 32);
    EXPECT_GT(a.PulseCount(), 0);
}

} // namespace
