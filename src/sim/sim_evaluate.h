#pragma once
// The simulated monitor's own evaluation of a recording, from the oscillation envelope it
// measured: the beat with the largest (smoothed) amplitude gives the mean pressure, the
// point where the envelope falls to 0.55 of that on the high-pressure side the systolic and
// to 0.75 on the low-pressure side the diastolic pressure. Pure; no state.
#include <cstdint>
#include <vector>

constexpr double SIM_SBP_RATIO = 0.55;
constexpr double SIM_DBP_RATIO = 0.75;
constexpr int SIM_MAX_PULSE_MARKS = 50;
constexpr double SIM_MIN_PEAK_COUNTS = 60.0; // weaker than this is no usable pulse

constexpr int SIM_ERROR_NONE = 0;
constexpr int SIM_ERROR_AIR = 5; // the cuff did not hold pressure
constexpr int SIM_ERROR_LO = 16; // pulses too weak, or the recording ended before DBP
constexpr int SIM_ERROR_HI = 17; // the envelope had not fallen to the SBP point at the
                                 // cuff limit: the PRESS setting is too low

struct CSimBeat {
    int onset = 0;          // sample index of the beat's start
    int peak = 0;           // sample index of its largest oscillation value
    double amplitude = 0;   // largest minus smallest oscillation value within the beat
    double pressCounts = 0; // cuff pressure at the peak, counts (0.5 mmHg)
};

struct CSimEvaluation {
    int error = SIM_ERROR_NONE;
    int sbp = -2, mbp = -2, dbp = -2; // counts; -2 (shown as -1) when not measured
    int rate = 0;                     // beats per minute
    int mark1 = 0, mark2 = 0;         // sample indexes of the SBP and DBP points
    int meanIndex = 0;                // sample index of the envelope maximum
    std::vector<int> pulseMarks;      // at most 50 peak indexes, all > 0
    std::vector<double> envelope;     // the smoothed amplitude per beat
};

// The beats of a recording: each [start, next start) span that lies inside 0..length-1.
std::vector<CSimBeat> SimFindBeats(const std::int16_t* press, const std::int16_t* osc, int length,
                                   const std::vector<int>& beatStarts);

CSimEvaluation SimEvaluate(const std::vector<CSimBeat>& beats, double sampleRate);
