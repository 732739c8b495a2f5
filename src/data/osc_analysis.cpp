/*
 * Turns one recording into an envelope curve by passing a single pulse list, m_pulses, through a
 * fixed chain of steps that Run calls in order. Onsets are found, moved to their peaks, merged,
 * reduced to one run and cut; the remaining pulses give the points of the cubic fit, which
 * MakeEnvelope evaluates. The steps edit the list in place and each relies on the state the one
 * before left. A 0 ends the list, which works because onsets are searched from sample 100 on, so
 * no pulse has index 0.
 */
#include "data/osc_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

COscAnalysis::COscAnalysis() {
    std::memset(m_press, 0, sizeof m_press);
    std::memset(m_osc, 0, sizeof m_osc);
    std::memset(m_pulses, 0, sizeof m_pulses);
    std::memset(m_fitX, 0, sizeof m_fitX);
    std::memset(m_fitY, 0, sizeof m_fitY);
    std::fill(std::begin(m_envelope), std::end(m_envelope), ENVELOPE_NONE);
}

// Averages samples i to i + 3. Those outside the recording add 0 but still count in the division
// by four, so i may be negative or near the end.
int COscAnalysis::Avg4(const std::int16_t* a, int i) {
    int sum = 0;
    for (int k = i; k < i + 4; ++k) {
        sum += k >= 0 && k < ANALYSIS_SAMPLES ? a[k] : 0;
    }
    return sum >> 2; // floor, also for negative sums
}

void COscAnalysis::EndListAt(int k) {
    // Later steps read past the first 0, so nothing stale may stay behind it.
    for (; k < PULSE_LIST_SIZE; ++k) {
        if (k >= 0) {
            m_pulses[k] = 0;
        }
    }
}

int COscAnalysis::PulseCount() const {
    int n = 0;
    while (n < PULSE_LIST_SIZE && m_pulses[n] != 0) {
        ++n;
    }
    return n;
}

// Scans back for the last sample that differs from the final one, as a constant tail is not
// counted. A wholly constant pressure gives 0, and SubtractBaseline then leaves the oscillation
// unchanged.
int COscAnalysis::RecordingLength() const {
    const std::int16_t last = m_press[ANALYSIS_SAMPLES - 1];
    for (int i = ANALYSIS_SAMPLES - 1; i >= 0; --i) {
        if (m_press[i] != last) {
            return i + 1;
        }
    }
    return 0;
}

int COscAnalysis::MeanInterval() const {
    int n = PulseCount();
    if (n < 2) {
        return 1000;
    }
    // The intervals between neighbours add up to last minus first: pulses at 200, 300 and 420 give
    // 220 / 2 = 110.
    return (m_pulses[n - 1] - m_pulses[0]) / (n - 1);
}

void COscAnalysis::Run(const std::int16_t* press, const std::int16_t* osc, int error) {
    // Both copies take the full ANALYSIS_SAMPLES, so the caller's arrays must be that long.
    // SubtractBaseline then changes only the copy.
    std::memcpy(m_press, press, sizeof m_press);
    std::memcpy(m_osc, osc, sizeof m_osc);
    m_fit.Reset();
    m_nFitPoints = 0;
    std::fill(std::begin(m_envelope), std::end(m_envelope), ENVELOPE_NONE);
    if (error != 0) {
        std::memset(m_pulses, 0, sizeof m_pulses);
        return;
    }
    SubtractBaseline();
    FindOnsets();
    OnsetsToPeaks();
    MergeSmallNeighbours();
    KeepRunAndCut(FindRunStart());
    MakeFitPoints();
    // A cubic has four coefficients and needs four points. MakeFitPoints yields one point fewer
    // than the pulses it keeps, so a fit takes at least five pulses.
    if (m_nFitPoints >= 4) {
        m_fit.Fit(m_fitX, m_fitY, m_nFitPoints);
    }
    MakeEnvelope();
}

void COscAnalysis::SubtractBaseline() {
    if (RecordingLength() == 0) {
        return;
    }
    // The last ten samples are left out of the minimum and may go below 0.
    std::int16_t m = *std::min_element(m_osc, m_osc + ANALYSIS_SAMPLES - 10);
    for (std::int16_t& v : m_osc) {
        v = static_cast<std::int16_t>(v - m);
    }
}

void COscAnalysis::FindOnsets() {
    std::memset(m_pulses, 0, sizeof m_pulses);
    // Rise over nine samples, each end averaged over two samples, in 16-bit arithmetic.
    std::int16_t rise[ANALYSIS_SAMPLES] = {};
    int greatest = 0;
    for (int j = 100; j < ANALYSIS_SAMPLES; ++j) {
        rise[j] = static_cast<std::int16_t>(O(j) + O(j - 1) - O(j - 9) - O(j - 10));
        greatest = std::max(greatest, static_cast<int>(rise[j]));
    }
    // An eighth of the steepest rise, held within 30 to 400: a rise of 1600 gives 200, while 160
    // would give 20 and is raised to 30.
    const int threshold = std::clamp(greatest / 8, 30, 400);
    bool armed = true;
    int n = 0;
    for (int j = 100; j < ANALYSIS_SAMPLES; ++j) {
        int s = rise[j];
        if (s >= threshold && armed) {
            // A full list has no terminating 0; further onsets are not collected.
            if (n < PULSE_LIST_SIZE) {
                m_pulses[n++] = static_cast<std::int16_t>(j);
            }
            armed = false;
        }
        // Only a clear fall allows the next onset, so one upstroke is not counted twice. With
        // threshold 200 the slope must reach -101 or lower.
        if (s < threshold && -s > threshold / 2) {
            armed = true;
        }
    }
}

void COscAnalysis::OnsetsToPeaks() {
    // The last entry keeps its onset: it has no successor to bound its interval.
    for (int k = 0; k + 1 < PULSE_LIST_SIZE && m_pulses[k + 1] != 0; ++k) {
        int from = m_pulses[k];
        int to = m_pulses[k + 1];
        int best = from;
        // Clipping together with the strict comparison below picks the first sample of a top above
        // OSC_CLIP. Entry k + 1 is still an onset here, so the search ends where the next pulse
        // begins.
        int bestValue = std::min(O(from), OSC_CLIP);
        for (int a = from + 1; a < to; ++a) {
            int v = std::min(O(a), OSC_CLIP);
            if (v > bestValue) {
                best = a;
                bestValue = v;
            }
        }
        m_pulses[k] = static_cast<std::int16_t>(best);
    }
}

void COscAnalysis::MergeSmallNeighbours() {
    if (m_pulses[0] == 0) {
        return;
    }
    int j = 0;
    for (int k = 1; k < PULSE_LIST_SIZE && m_pulses[k] != 0; ++k) {
        int here = m_pulses[k];
        int kept = m_pulses[j];
        // A pulse is dropped only when it is both small and close to the last kept one. Beside a
        // kept amplitude of 900 and at most 80 samples away, 300 is dropped and 301 stays.
        if (O(here) > O(kept) / 3 || here - kept > 80) {
            m_pulses[++j] = static_cast<std::int16_t>(here);
        }
    }
    EndListAt(j + 1);
}

int COscAnalysis::FindRunStart() {
    m_meanInterval = static_cast<std::int16_t>(MeanInterval());
    const int mean = m_meanInterval;
    int start = 0;
    int steady = 0;
    for (int k = 0; k < PULSE_LIST_SIZE; ++k) {
        if (E(k) == 0 && E(k + 1) == 0) {
            break;
        }
        // At the last pulse the next entry is 0, so d is negative and counts as steady, not as a
        // gap.
        int d = static_cast<std::int16_t>(E(k + 1) - E(k));
        // A gap restarts the run behind it; nine steps in a row without one settle the start.
        if (d > 2 * mean && d > 100) {
            steady = 0;
            start = k + 1;
        } else if (++steady > 8) {
            break;
        }
    }
    if (start > 0) {
        // Take in the regular pulses just before the gap, within 400 samples of the start.
        const int s0 = start;
        const int limit = (3 * mean) / 2;
        int regular = 0;
        for (int i = s0; i >= 1; --i) {
            // The interval must be below one and a half means, and two such intervals in a row are
            // needed before the start moves back. The gap itself resets the count.
            regular = E(i) - E(i - 1) < limit ? regular + 1 : 0;
            if (E(s0) - E(i - 1) < 400 && regular > 1) {
                start = i - 1;
            }
        }
    }
    return start;
}

void COscAnalysis::KeepRunAndCut(int start) {
    int moved = 0;
    for (int k = start; k < PULSE_LIST_SIZE && m_pulses[k] != 0; ++k) {
        m_pulses[moved++] = m_pulses[k];
    }
    EndListAt(moved);
    int imax = 0;
    for (int k = 1; k < moved; ++k) {
        // With >= the later of two equal peaks wins, which moves the cut further back.
        if (O(m_pulses[k]) >= O(m_pulses[imax])) {
            imax = k;
        }
    }
    // Keeps about as many pulses after the largest as before it, but at least nine after it if
    // there are that many. Largest at 8 keeps 20 entries, at 3 it keeps 13. A run of 32 or more is
    // cut to 32 regardless.
    int cut = 2 * imax + 4;
    if (imax + 4 < 10) {
        cut = imax + 10;
    }
    if (moved >= 32) {
        cut = 32;
    }
    if (cut < moved) {
        EndListAt(cut);
    }
}

void COscAnalysis::MakeFitPoints() {
    m_meanInterval = static_cast<std::int16_t>(MeanInterval());
    const int mean = m_meanInterval;
    // Pulses below about half the first pulse's pressure end the list: a pressure of 300 gives
    // 130, and the floor is at least 20.
    int floor = Avg4(m_press, E(0)) / 2 - 20;
    if (floor <= 20) {
        floor = 20;
    }
    // Point 0: the amplitude one mean interval before the first pulse.
    const int x0 = E(0) - mean;
    const int y0 = Avg4(m_osc, x0);
    m_fitX[0] = static_cast<float>(x0);
    m_fitY[0] = static_cast<float>(y0);
    m_fitX[1] = static_cast<float>(E(0));
    m_fitY[1] = static_cast<float>((O(E(0)) + y0 + O(E(1))) / 3);
    int m = 2;
    for (int k = 1; k + 1 < FIT_POINTS_MAX; ++k) {
        // Entry 1 is never tested against the floor.
        if (E(k + 1) == 0 || Avg4(m_press, E(k + 1)) < floor) {
            m = k + 1;
            break;
        }
        // Point k + 1 belongs to pulse k, shifted by the extra point 0, and its height is the mean
        // of three neighbouring amplitudes.
        m_fitX[k + 1] = static_cast<float>(E(k));
        m_fitY[k + 1] = static_cast<float>((O(E(k - 1)) + O(E(k + 1)) + O(E(k))) / 3);
        m = k + 2;
    }
    EndListAt(m);
    // The last point made is not used.
    m_nFitPoints = m - 1;
}

void COscAnalysis::MakeEnvelope() {
    const int n = PulseCount();
    if (n < 1 || !m_fit.Valid()) {
        return;
    }
    for (int s = m_pulses[0]; s < m_pulses[n - 1] && s < ANALYSIS_SAMPLES; ++s) {
        double v = std::trunc(m_fit.Eval(s));
        if (std::isnan(v)) {
            continue;
        }
        // The lower limit is -32767 so that a fitted value cannot equal ENVELOPE_NONE.
        m_envelope[s] = static_cast<std::int16_t>(std::clamp(v, -32767.0, 32767.0));
    }
}
