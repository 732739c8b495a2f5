/*
 * Works out blood pressures and pulse rate from a recorded cuff deflation, the reverse of the
 * simulated animal's envelope. SimFindBeats cuts the record into beats with an amplitude and a
 * pressure; SimEvaluate smooths the amplitudes, takes the mean pressure at their top, and reads
 * SBP and DBP where they fall to fixed fractions of the peak on either side. Beats must be in time
 * order with falling pressure, so SBP lies before the peak and DBP after it.
 */
#include "sim/sim_evaluate.h"

#include <algorithm>
#include <cmath>

std::vector<CSimBeat> SimFindBeats(const std::int16_t* press, const std::int16_t* osc, int length,
                                   const std::vector<int>& beatStarts) {
    std::vector<CSimBeat> beats;
    // A beat needs the next start as its end, so the last start yields none: five starts give at
    // most four beats.
    for (std::size_t b = 0; b + 1 < beatStarts.size(); ++b) {
        int from = beatStarts[b];
        int to = std::min(beatStarts[b + 1], length);
        // Skips starts outside the record and repeated starts, which would leave no samples.
        if (from < 0 || from >= to) {
            continue;
        }
        int hi = from, lo = from;
        for (int i = from; i < to; ++i) {
            if (osc[i] > osc[hi]) {
                hi = i;
            }
            if (osc[i] < osc[lo]) {
                lo = i;
            }
        }
        CSimBeat beat;
        beat.onset = from;
        beat.peak = hi;
        beat.amplitude = static_cast<double>(osc[hi]) - osc[lo];
        beat.pressCounts = press[hi];
        beats.push_back(beat);
    }
    return beats;
}

namespace {
double Lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

// Least-squares parabola y = c0 + c1 x + c2 x^2 through (pressure, envelope) of beats a..b;
// its vertex when it opens downwards.
bool FitVertex(const std::vector<CSimBeat>& beats, const std::vector<double>& env, int a, int b,
               double& vertex) {
    // Pressures are taken relative to the first beat, which keeps the fourth powers small: 130,
    // 120, 110 become 0, -10, -20.
    double x0 = beats[a].pressCounts;
    double s[5] = {}, t[3] = {};
    for (int i = a; i <= b; ++i) {
        double x = beats[i].pressCounts - x0, y = env[i], p = 1;
        for (int k = 0; k < 5; ++k) {
            s[k] += p;
            if (k < 3) {
                t[k] += p * y;
            }
            p *= x;
        }
    }
    // Cramer's rule on the 3 x 3 normal equations.
    auto det3 = [](double m00, double m01, double m02, double m10, double m11, double m12,
                   double m20, double m21, double m22) {
        return m00 * (m11 * m22 - m12 * m21) - m01 * (m10 * m22 - m12 * m20) +
               m02 * (m10 * m21 - m11 * m20);
    };
    double d = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    // The determinant vanishes when the beats have fewer than three distinct pressures, and no
    // parabola is defined.
    if (std::fabs(d) < 1e-12) {
        return false;
    }
    double c1 = det3(s[0], t[0], s[2], s[1], t[1], s[3], s[2], t[2], s[4]) / d;
    double c2 = det3(s[0], s[1], t[0], s[1], s[2], t[1], s[2], s[3], t[2]) / d;
    // Written as a negation so that NaN is rejected too.
    if (!(c2 < 0)) {
        return false;
    }
    // Envelopes 90, 100, 90 at 130, 120, 110 give c1 = -2 and c2 = -0.1, so the vertex is 130 - 10
    // = 120.
    vertex = x0 - c1 / (2 * c2);
    return std::isfinite(vertex);
}
} // namespace

CSimEvaluation SimEvaluate(const std::vector<CSimBeat>& beats, double sampleRate) {
    CSimEvaluation ev;
    const int n = static_cast<int>(beats.size());
    if (n < 5) {
        ev.error = SIM_ERROR_LO;
        return ev;
    }
    ev.envelope.resize(n);
    for (int i = 0; i < n; ++i) {
        // Three-beat mean, two at the ends: amplitudes 100, 200, 600 give 150 for the first beat
        // and 300 for the second.
        int a = std::max(0, i - 1), b = std::min(n - 1, i + 1);
        double sum = 0;
        for (int k = a; k <= b; ++k) {
            sum += beats[k].amplitude;
        }
        ev.envelope[i] = sum / (b - a + 1);
    }
    const auto& env = ev.envelope;
    int imax = static_cast<int>(std::max_element(env.begin(), env.end()) - env.begin());
    double peak = env[imax];
    if (peak < SIM_MIN_PEAK_COUNTS) {
        ev.error = SIM_ERROR_LO;
        return ev;
    }

    // Pulses the monitor counts as detected: a quarter of the largest raw amplitude.
    double rawMax = 0;
    for (const auto& b : beats) {
        rawMax = std::max(rawMax, b.amplitude);
    }
    std::vector<int> detected;
    for (int i = 0; i < n; ++i) {
        if (beats[i].amplitude >= 0.25 * rawMax) {
            detected.push_back(i);
        }
    }
    if (detected.size() >= 2) {
        double span = beats[detected.back()].peak - beats[detected.front()].peak;
        // First to last peak over the gaps between them: five pulses spanning 400 samples are 100
        // apart, which is 600 beats/min at 1000 samples per second.
        double interval = span / static_cast<double>(detected.size() - 1);
        if (interval > 0) {
            ev.rate = static_cast<int>(std::lround(60.0 * sampleRate / interval));
        }
    }
    for (int i : detected) {
        if (static_cast<int>(ev.pulseMarks.size()) == SIM_MAX_PULSE_MARKS) {
            break;
        }
        // A peak at sample 0 gets no mark; mark1 and mark2 are likewise held at 1 or more.
        if (beats[i].peak > 0) {
            ev.pulseMarks.push_back(beats[i].peak);
        }
    }

    // The top of the envelope is flat and noisy: the mean pressure is the vertex of a
    // parabola through the beats above 80 % of the peak, not the single largest beat.
    double mbp = beats[imax].pressCounts;
    double meanIndex = beats[imax].peak;
    {
        int a = imax, b = imax;
        while (a > 0 && env[a - 1] >= 0.8 * peak) {
            --a;
        }
        while (b + 1 < n && env[b + 1] >= 0.8 * peak) {
            ++b;
        }
        double vertex = 0;
        // A parabola needs three beats, and its vertex counts only inside their pressure range.
        // Otherwise the largest beat's values set above remain.
        if (b - a >= 2 && FitVertex(beats, env, a, b, vertex)) {
            double hiP = beats[a].pressCounts, loP = beats[b].pressCounts;
            if (vertex <= hiP && vertex >= loP) {
                mbp = vertex;
                for (int i = a; i < b; ++i) {
                    double p0 = beats[i].pressCounts, p1 = beats[i + 1].pressCounts;
                    if (vertex <= p0 && vertex >= p1 && p0 > p1) {
                        // Places the mean on the time axis: a vertex of 117 between beats at 120
                        // and 110 lies 0.3 of the way from the first peak to the second.
                        meanIndex =
                            Lerp(beats[i].peak, beats[i + 1].peak, (p0 - vertex) / (p0 - p1));
                        break;
                    }
                }
            }
        }
    }
    ev.meanIndex = static_cast<int>(std::lround(meanIndex));
    int sbpAt = -1;
    // Walks outward from the peak, so the crossing nearest to it counts and stray small beats
    // further out are ignored.
    for (int i = imax - 1; i >= 0; --i) {
        if (env[i] < SIM_SBP_RATIO * peak) {
            sbpAt = i;
            break;
        }
    }
    int dbpAt = -1;
    for (int i = imax + 1; i < n; ++i) {
        if (env[i] < SIM_DBP_RATIO * peak) {
            dbpAt = i;
            break;
        }
    }
    // The record began too late to show the SBP crossing. This is tested first, so HI wins when
    // both crossings are missing; rate, pulse marks and mean index are already filled in.
    if (sbpAt < 0) {
        ev.error = SIM_ERROR_HI;
        return ev;
    }
    if (dbpAt < 0) {
        ev.error = SIM_ERROR_LO;
        return ev;
    }
    // Interpolate between the beat past the threshold and its neighbour towards the peak.
    double ts = (SIM_SBP_RATIO * peak - env[sbpAt]) / (env[sbpAt + 1] - env[sbpAt]);
    // The neighbour is at or above the threshold and the beat itself below it, so neither divisor
    // can be zero. For a threshold of 750 between envelopes 700 and 800, td = 0.5, and pressures
    // 80 and 84 give a DBP of 82.
    double td = (SIM_DBP_RATIO * peak - env[dbpAt]) / (env[dbpAt - 1] - env[dbpAt]);
    ev.sbp = static_cast<int>(
        std::lround(Lerp(beats[sbpAt].pressCounts, beats[sbpAt + 1].pressCounts, ts)));
    ev.dbp = static_cast<int>(
        std::lround(Lerp(beats[dbpAt].pressCounts, beats[dbpAt - 1].pressCounts, td)));
    ev.mbp = static_cast<int>(std::lround(mbp));
    ev.mark1 = std::max(
        1, static_cast<int>(std::lround(Lerp(beats[sbpAt].peak, beats[sbpAt + 1].peak, ts))));
    ev.mark2 = std::max(
        1, static_cast<int>(std::lround(Lerp(beats[dbpAt].peak, beats[dbpAt - 1].peak, td))));
    return ev;
}
