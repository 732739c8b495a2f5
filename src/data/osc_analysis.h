#pragma once
// The program's own oscillometric analysis of a finished recording: finds the pulses in the
// oscillation signal, keeps the regular run around the largest one, fits a cubic to the pulse
// amplitudes and yields the envelope curve over the span of the kept pulses.
#include <cstdint>

#include "data/cubic_fit.h"

constexpr int ANALYSIS_SAMPLES = 4000;         // samples in each recording
constexpr int PULSE_LIST_SIZE = 100;           // entries of the pulse list
constexpr int FIT_POINTS_MAX = 32;             // points made for the cubic fit
constexpr int OSC_CLIP = 1500;                 // amplitudes above this count as equal
constexpr std::int16_t ENVELOPE_NONE = -32768; // an envelope index without a value

class COscAnalysis {
public:
    COscAnalysis();

    // press and osc hold ANALYSIS_SAMPLES samples each (the document's snapshot); error is
    // the monitor's error code for the measurement. A measurement with an error is not
    // analysed and its envelope is empty.
    void Run(const std::int16_t* press, const std::int16_t* osc, int error);

    const std::int16_t* Envelope() const { return m_envelope; }

    // What the last run kept, for the result pane and for tests.
    const std::int16_t* Pulses() const { return m_pulses; }
    int PulseCount() const;
    int MeanIntervalValue() const { return m_meanInterval; }
    int FitPointCount() const { return m_nFitPoints; }
    bool HasFit() const { return m_fit.Valid(); }
    const std::int16_t* Osc() const { return m_osc; }

private:
    // Bounds-safe reads: an index outside the recording reads as 0.
    int O(int i) const { return i >= 0 && i < ANALYSIS_SAMPLES ? m_osc[i] : 0; }
    int P(int i) const { return i >= 0 && i < ANALYSIS_SAMPLES ? m_press[i] : 0; }
    int E(int k) const { return k >= 0 && k < PULSE_LIST_SIZE ? m_pulses[k] : 0; }
    static int Avg4(const std::int16_t* a, int i);
    void EndListAt(int k); // entries k.. become 0
    int RecordingLength() const;
    int MeanInterval() const;

    void SubtractBaseline();
    void FindOnsets();
    void OnsetsToPeaks();
    void MergeSmallNeighbours();
    int FindRunStart();
    void KeepRunAndCut(int start);
    void MakeFitPoints();
    void MakeEnvelope();

    std::int16_t m_press[ANALYSIS_SAMPLES];
    std::int16_t m_osc[ANALYSIS_SAMPLES];
    std::int16_t m_pulses[PULSE_LIST_SIZE];
    std::int16_t m_meanInterval = 0;
    float m_fitX[FIT_POINTS_MAX];
    float m_fitY[FIT_POINTS_MAX];
    int m_nFitPoints = 0; // points used by the fit
    CCubicFit m_fit;
    std::int16_t m_envelope[ANALYSIS_SAMPLES];
};
