/*
 * Synthesizes the oscillation signal of a beating artery under a cuff, one sample per call.
 * CSimPulseTrain::Next advances the phase within the beat, draws a new beat when it runs out, and
 * multiplies the pulse shape by the envelope at the current cuff pressure, the gain and the beat's
 * own factor. Beat variation and noise come from one shared CSimRandom, so the order of the draws
 * is part of a reproducible run.
 */
#include "sim/sim_animal.h"

#include <algorithm>
#include <cmath>

#include "sim/sim_evaluate.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kPulseOffset = 0.15; // the channel is AC-coupled: troughs dip below zero
constexpr double kRippleCounts = 1.0; // the pulse as it shows in the cuff pressure
} // namespace

CSimAnimalParams SimAnimalDefaults(ESimAnimal animal) {
    // mbp stays 0 and is derived on use: the mouse gets 85 + 35 / 3, about 96.7 mmHg.
    CSimAnimalParams p;
    switch (animal) {
    case ESimAnimal::Mouse:
        p.sbp = 120.0;
        p.dbp = 85.0;
        p.heartRate = 600.0;
        break;
    case ESimAnimal::Rat:
        p.sbp = 130.0;
        p.dbp = 90.0;
        p.heartRate = 350.0;
        p.oscAmplitude = 900.0;
        break;
    case ESimAnimal::Other:
        p.sbp = 125.0;
        p.dbp = 88.0;
        p.heartRate = 450.0;
        p.oscAmplitude = 850.0;
        break;
    }
    return p;
}

double SimEnvelope(const CSimAnimalParams& animal, double press) {
    const double mbp = animal.Mbp();
    if (press >= mbp) {
        // At least 1 mmHg of span keeps the division valid when SBP and MBP coincide.
        double span = std::max(1.0, animal.sbp - mbp);
        double u = (press - mbp) / span;
        return std::exp(-std::log(1.0 / SIM_SBP_RATIO) * u * u);
    }
    // Holding f at least 0.05 under the DBP ratio keeps the logarithm below finite. With f = 0.35
    // and a ratio of 0.75, c = ln(0.65 / 0.40), about 0.49.
    const double f = std::clamp(animal.restFraction, 0.0, SIM_DBP_RATIO - 0.05);
    const double c = std::log((1.0 - f) / (SIM_DBP_RATIO - f));
    double span = std::max(1.0, mbp - animal.dbp);
    double u = (mbp - press) / span;
    return f + (1.0 - f) * std::exp(-c * u * u);
}

double SimSenseGain(int sense) {
    return 0.4 + 0.15 * std::clamp(sense, 0, 7);
}

double SimPulseShape(double phase) {
    if (phase <= 0.0) {
        return 0.0;
    }
    if (phase < SIM_UPSTROKE) {
        // The squared sine starts and ends with zero slope; halfway up, at phase 0.125, it gives
        // 0.5.
        double s = std::sin(0.5 * kPi * phase / SIM_UPSTROKE);
        return s * s;
    }
    double u = std::min(1.0, (phase - SIM_UPSTROKE) / (1.0 - SIM_UPSTROKE));
    double fall = 0.5 * (1.0 + std::cos(kPi * u));
    double notch = (u - 0.45) / 0.08;
    // The bump is centred at u = 0.45, which is phase 0.5875; the factor 1 - u takes it to zero at
    // the end of the beat, so the next one joins without a step.
    return fall + 0.12 * std::exp(-notch * notch) * (1.0 - u);
}

double CSimRandom::Uniform() {
    // 53 random bits, as std::generate_canonical would take them, but fixed here.
    return static_cast<double>(m_engine() >> 11) * (1.0 / 9007199254740992.0);
}

// Box-Muller: two uniform draws make two independent deviates, and the second is kept for the next
// call.
double CSimRandom::Normal() {
    if (m_bHaveSpare) {
        m_bHaveSpare = false;
        return m_spare;
    }
    double u1 = Uniform();
    double u2 = Uniform();
    // Uniform can return 0, whose logarithm is infinite.
    if (u1 < 1e-300) {
        u1 = 1e-300;
    }
    double r = std::sqrt(-2.0 * std::log(u1));
    m_spare = r * std::sin(2.0 * kPi * u2);
    m_bHaveSpare = true;
    return r * std::cos(2.0 * kPi * u2);
}

void CSimPulseTrain::StartBeat() {
    double rate = std::max(30.0, m_animal.heartRate);
    double interval = 60.0 / rate;
    // Limiting the deviate to 3 SD keeps a 600 beats/min interval within 0.094 to 0.106 s at 2 %
    // variability.
    interval *= 1.0 + m_animal.rateVariability * std::clamp(m_random.Normal(), -3.0, 3.0);
    m_interval = std::max(0.02, interval);
    m_ampFactor = std::max(0.2, 1.0 + m_animal.amplitudeVariability *
                                          std::clamp(m_random.Normal(), -3.0, 3.0));
    for (int i = 3; i > 0; --i) {
        m_recent[i] = m_recent[i - 1];
    }
    m_recent[0] = m_interval;
    m_recentCount = std::min(4, m_recentCount + 1);
}

CSimPulseTrain::Sample CSimPulseTrain::Next(double dt, double press, double gain) {
    Sample s;
    m_phase += dt / m_interval;
    if (m_phase >= 1.0) {
        // The time past the end of the old beat carries over, so beats do not drift onto the
        // sample grid: phase 1.03 of a 0.1 s beat leaves 3 ms for the new one.
        double overshoot = (m_phase - 1.0) * m_interval;
        StartBeat();
        m_phase = overshoot / m_interval;
        s.beatStart = true;
    }
    s.envelope = SimEnvelope(m_animal, press);
    double shape = SimPulseShape(m_phase);
    double amp = m_animal.oscAmplitude * gain * m_ampFactor * s.envelope;
    s.osc = amp * (shape - kPulseOffset) + m_animal.oscNoise * m_random.Normal();
    s.ripple = kRippleCounts * s.envelope * m_ampFactor * shape;
    return s;
}

int CSimPulseTrain::RecentRate() const {
    if (m_recentCount == 0) {
        return 0;
    }
    // Averages the intervals, not the rates: four beats of 0.1 s give 60 * 4 / 0.4 = 600.
    double sum = 0;
    for (int i = 0; i < m_recentCount; ++i) {
        sum += m_recent[i];
    }
    return static_cast<int>(std::lround(60.0 * m_recentCount / sum));
}
