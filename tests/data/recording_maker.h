#pragma once
// Synthetic recordings for the analysis and data file tests: a cuff pressure and an
// oscillation trace built from pulses of a known shape, so that every pulse's peak index and
// amplitude is known exactly.
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using Samples = std::array<std::int16_t, 4000>;

// A pulse rising linearly over `rise` samples to its amplitude at onset + rise (its peak, the
// only sample of that value), then falling linearly to 0 over `fall` samples.
inline void AddPulse(Samples& osc, int onset, int amplitude, int rise = 10, int fall = 30) {
    for (int k = 0; k <= rise + fall; ++k) {
        int i = onset + k;
        if (i < 0 || i >= 4000) {
            continue;
        }
        int v = k <= rise ? amplitude * k / rise : amplitude * (rise + fall - k) / fall;
        osc[i] = static_cast<std::int16_t>(osc[i] + v);
    }
}

inline Samples Constant(int value) {
    Samples s;
    s.fill(static_cast<std::int16_t>(value));
    return s;
}

// Pressure falling linearly from `from` at sample 0 to `to` at sample 3999.
inline Samples Falling(int from, int to) {
    Samples s;
    for (int i = 0; i < 4000; ++i) {
        s[i] = static_cast<std::int16_t>(from + (to - from) * i / 3999);
    }
    return s;
}

// A recording as the monitor makes it: the cuff deflating from about 300 mmHg, pulses every
// `interval` samples (with a little jitter) whose amplitude peaks where the cuff pressure is
// near the mean pressure, on a drifting baseline with noise. Amplitudes stay within 12 bits.
struct CRecording {
    Samples press{};
    Samples osc{};
    std::vector<int> peaks;      // peak index of every pulse
    std::vector<int> amplitudes; // its amplitude above the baseline
};

inline CRecording MakeRecording(unsigned seed, int interval = 75, int peakAmplitude = 800,
                                int meanCounts = 200) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> jitter(-3, 3);
    std::uniform_int_distribution<int> noise(-2, 2);
    CRecording r;
    for (int i = 0; i < 4000; ++i) {
        // 640 counts (320 mmHg) falling to 60 over the recording.
        r.press[i] = static_cast<std::int16_t>(640 - 580 * i / 3999 + noise(rng));
        r.osc[i] = static_cast<std::int16_t>(300 + 40 * std::sin(i / 600.0) + noise(rng));
    }
    for (int onset = 150; onset + 50 < 4000; onset += interval + jitter(rng)) {
        double p = r.press[onset];
        double spread = 90.0;
        int a = static_cast<int>(
            peakAmplitude * std::exp(-(p - meanCounts) * (p - meanCounts) / (2 * spread * spread)));
        if (a < 5) {
            a = 5;
        }
        AddPulse(r.osc, onset, a, 8, 40);
        r.peaks.push_back(onset + 8);
        r.amplitudes.push_back(a);
    }
    return r;
}
