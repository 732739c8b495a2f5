// A simulated recording fed through the document and the program's analysis: the envelope's
// maximum lies within a few pulse intervals of the monitor's own mean-pressure point, for
// each animal type and over many seeds.
#include <gtest/gtest.h>

#include <cstdlib>

#include "data/osc_analysis.h"
#include "sim_session.h"

namespace {

struct AgreementCase {
    ESimAnimal animal;
    const char* name;
};

// The sample index of the envelope's largest value, -1 when it has none.
int EnvelopeMaximum(const std::int16_t* envelope) {
    int best = -1;
    for (int i = 0; i < ANALYSIS_SAMPLES; ++i) {
        if (envelope[i] != ENVELOPE_NONE && (best < 0 || envelope[i] > envelope[best])) {
            best = i;
        }
    }
    return best;
}

} // namespace

class SimAgreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(SimAgreement, EnvelopeMaximumLiesNearTheMonitorsMeanPressurePoint) {
    COscAnalysis analysis;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        CSimSessionParams params;
        params.animal = GetParam().animal;
        params.seed = seed;
        CSimSession session(params);
        std::string error;
        ASSERT_TRUE(session.Measure(error)) << error;
        CTenvraDoc& doc = session.Doc();
        ASSERT_EQ(doc.ResultError(), 0);

        CSimRecording rec;
        ASSERT_TRUE(session.Monitor().LastRecording(rec));
        // The document holds exactly the recording the monitor made.
        const std::int16_t *press = nullptr, *osc = nullptr;
        doc.GetSnapshots(press, osc);
        ASSERT_LE(rec.press.size(), static_cast<std::size_t>(RING_SIZE));
        for (std::size_t i = 0; i < rec.press.size(); ++i) {
            ASSERT_EQ(press[i], rec.press[i]) << i;
            ASSERT_EQ(osc[i], rec.osc[i]) << i;
        }
        EXPECT_EQ(doc.ResultSBP(), HalfToUnit(rec.result.sbp));

        analysis.Run(press, osc, doc.ResultError());
        int peak = EnvelopeMaximum(analysis.Envelope());
        ASSERT_GE(peak, 0) << "no envelope";
        const double interval = 60.0 * SIM_SAMPLE_RATE / rec.truth.heartRate;
        const int mean = rec.evaluation.meanIndex;
        EXPECT_LE(std::abs(peak - mean), 3.0 * interval)
            << "envelope peak " << peak << ", monitor's mean point " << mean << ", pulse interval "
            << interval;
    }
}

INSTANTIATE_TEST_SUITE_P(Types, SimAgreement,
                         ::testing::Values(AgreementCase{ESimAnimal::Mouse, "mouse"},
                                           AgreementCase{ESimAnimal::Rat, "rat"},
                                           AgreementCase{ESimAnimal::Other, "other"}),
                         [](const auto& info) { return std::string(info.param.name); });
