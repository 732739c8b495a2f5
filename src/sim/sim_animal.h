#pragma once
// The animal on the simulated monitor's cuff: its true pressures and pulse, and the
// oscillation signal the cuff picks up from it at a given cuff pressure.
//
// Oscillation envelope over cuff pressure P (mmHg), with the true SBP, MBP and DBP:
//   P >= MBP: exp(-ln(1/0.55) * u^2), u = (P - MBP) / (SBP - MBP)   (0.55 at SBP)
//   P <  MBP: f + (1 - f) * exp(-c * u^2), u = (MBP - P) / (MBP - DBP), c such that the
//             envelope is 0.75 at DBP; f is the resting fraction the sensor still sees with
//             the cuff empty (so View shows a plausible resting pulse).
// Each beat has its own interval (heart rate with variability) and amplitude factor; the
// waveform is a fast systolic upstroke (a quarter of the beat), a cosine fall with a small
// dicrotic bump, and Gaussian noise on top.
#include <cstdint>
#include <random>

enum class ESimAnimal { Mouse = 0, Rat = 1, Other = 2 }; // the monitor's TYPE setting

struct CSimAnimalParams {
    double sbp = 120.0;                 // mmHg
    double dbp = 85.0;                  // mmHg
    double mbp = 0.0;                   // mmHg; 0 = DBP + (SBP - DBP) / 3
    double heartRate = 600.0;           // beats per minute
    double rateVariability = 0.02;      // SD of the beat interval, as a fraction of it
    double amplitudeVariability = 0.05; // SD of the beat amplitude, as a fraction of it
    double pressureVariability = 2.0;   // SD (mmHg) of each measurement's true pressures
    double oscAmplitude = 800.0;        // oscillation counts at MBP with SENSE 4
    double oscNoise = 5.0;              // SD of the oscillation noise, counts
    double pressNoise = 0.6;            // SD of the cuff-pressure noise, counts (0.5 mmHg)
    double restFraction = 0.35;         // envelope with the cuff empty, fraction of the peak

    double Mbp() const { return mbp > 0 ? mbp : dbp + (sbp - dbp) / 3.0; }
};

// Published ranges: mouse 500-700 beats/min, SBP 110-130 mmHg; rat 300-400 beats/min, SBP
// 110-150 mmHg; other in between. The defaults sit in the middle of them.
CSimAnimalParams SimAnimalDefaults(ESimAnimal animal);

// Relative oscillation amplitude (0..1) at cuff pressure pressMmHg.
double SimEnvelope(const CSimAnimalParams& animal, double pressMmHg);

// Gain of the oscillation channel by the SENSE setting (0..7); 1.0 at SENSE 4.
double SimSenseGain(int sense);

// Pulse waveform over one beat, phase 0..1: 0 at the start, 1 at the systolic peak.
double SimPulseShape(double phase);
constexpr double SIM_UPSTROKE = 0.25; // fraction of the beat the upstroke takes

// A portable normal deviate on a 64-bit Mersenne twister (the same numbers everywhere).
class CSimRandom {
public:
    explicit CSimRandom(std::uint64_t seed) : m_engine(seed) {}
    double Uniform(); // [0, 1)
    double Normal();  // mean 0, SD 1
    void Seed(std::uint64_t seed) {
        m_engine.seed(seed);
        m_bHaveSpare = false;
    }

private:
    std::mt19937_64 m_engine;
    bool m_bHaveSpare = false;
    double m_spare = 0.0;
};

// The beat train: call Next once per sample, with the sample period, the cuff pressure and
// the channel gain; it yields the oscillation value and tells when a beat begins.
class CSimPulseTrain {
public:
    CSimPulseTrain(CSimRandom& random) : m_random(random) {}

    void SetAnimal(const CSimAnimalParams& animal) { m_animal = animal; }
    const CSimAnimalParams& Animal() const { return m_animal; }

    struct Sample {
        double osc = 0;    // oscillation counts, noise included
        double ripple = 0; // the pulse as seen in the cuff pressure, counts
        bool beatStart = false;
        double envelope = 0; // relative envelope at this pressure
    };
    Sample Next(double dtSeconds, double pressMmHg, double gain);

    // The pulse rate of the last few beats (beats per minute).
    int RecentRate() const;

private:
    void StartBeat();

    CSimRandom& m_random;
    CSimAnimalParams m_animal;
    double m_phase = 1.0; // >= 1 starts a new beat
    double m_interval = 0.1;
    double m_ampFactor = 1.0;
    double m_recent[4] = {0, 0, 0, 0};
    int m_recentCount = 0;
};
