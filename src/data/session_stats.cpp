/*
 * Reduces the rows of a log's current set to figures and renders them as text. CurrentSetStats
 * passes over the rows once, putting each into one counter and gathering extremes and sums from
 * the kept ones, then turns the sums into mean and SD. StatsTable formats that structure, and
 * StatsTsv joins the same strings, so the copied text carries the same rounding as the table.
 */
#include "data/session_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

int Value(const CSessionRecord& r, int which) {
    switch (which) {
    case SV_SBP:
        return r.sbp;
    case SV_MBP:
        return r.mbp;
    case SV_DBP:
        return r.dbp;
    default:
        return r.rate;
    }
}

std::string Fixed1(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

CSetStats CurrentSetStats(const CSessionLog& log, int preliminaryCount) {
    CSetStats stats;
    stats.firstRow = log.CurrentSetStart();
    stats.rows = log.Count() - stats.firstRow;
    if (stats.rows != 0) {
        stats.animal = log.Record(stats.firstRow).animal;
    }
    std::array<double, SV_COUNT> sum{}, sumSquares{};
    for (std::size_t i = stats.firstRow; i < log.Count(); ++i) {
        const CSessionRecord& r = log.Record(i);
        // The chain gives each row to exactly one counter, so the four counters add up to
        // stats.rows.
        if (log.IsPreliminary(i, preliminaryCount)) {
            ++stats.preliminary;
        } else if (r.excluded) {
            ++stats.excluded;
        } else if (r.error != 0) {
            ++stats.errors;
        } else {
            ++stats.kept;
            for (int v = 0; v < SV_COUNT; ++v) {
                const int x = Value(r, v);
                // A negative reading drops out of this value only; the row stays kept, so s.n may
                // be below stats.kept and differ between values.
                if (x < 0) {
                    continue;
                }
                CValueStats& s = stats.values[static_cast<std::size_t>(v)];
                // The first reading seeds both extremes; comparing it with the default 0 would
                // leave the minimum stuck at 0.
                s.min = s.n == 0 ? x : std::min(s.min, x);
                s.max = s.n == 0 ? x : std::max(s.max, x);
                ++s.n;
                sum[static_cast<std::size_t>(v)] += x;
                sumSquares[static_cast<std::size_t>(v)] += static_cast<double>(x) * x;
            }
        }
    }
    for (std::size_t v = 0; v < SV_COUNT; ++v) {
        CValueStats& s = stats.values[v];
        if (s.n == 0) {
            continue;
        }
        s.mean = sum[v] / s.n;
        if (s.n >= 2) {
            // Whole numbers of mmHg: the sums are exact, so this loses nothing that matters.
            const double var = (sumSquares[v] - sum[v] * sum[v] / s.n) / (s.n - 1);
            // Readings 118, 120 and 125 have sum 363 and squares 43949, so var is (43949 - 43923)
            // / 2 = 13 and the SD about 3.6. The floor at 0 keeps a rounding residue below zero
            // from becoming NaN.
            s.sd = std::sqrt(std::max(0.0, var));
        }
    }
    return stats;
}

std::vector<std::vector<std::string>> StatsTable(const CSetStats& stats) {
    static const char* const kNames[SV_COUNT] = {"SBP", "MBP", "DBP", "Pulse rate"};
    std::vector<std::vector<std::string>> table = {{"", "n", "Mean", "SD", "Min", "Max"}};
    for (std::size_t v = 0; v < SV_COUNT; ++v) {
        const CValueStats& s = stats.values[v];
        const bool any = s.n > 0;
        table.push_back({kNames[v], std::to_string(s.n), any ? Fixed1(s.mean) : "---",
                         s.n >= 2 ? Fixed1(s.sd) : "---", any ? std::to_string(s.min) : "---",
                         any ? std::to_string(s.max) : "---"});
    }
    return table;
}

std::string StatsTsv(const CSetStats& stats) {
    std::string out;
    for (const auto& row : StatsTable(stats)) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            out += (i ? "\t" : "") + row[i];
        }
        out += '\n';
    }
    return out;
}
