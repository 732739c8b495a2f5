#pragma once
// The figures of a set of measurements, as a lab reports an animal's result: count, mean,
// standard deviation, minimum and maximum of each value over the kept measurements.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "data/session_log.h"

enum ESessionValue { SV_SBP, SV_MBP, SV_DBP, SV_RATE, SV_COUNT };

struct CValueStats {
    int n = 0;
    double mean = 0;
    double sd = 0; // sample standard deviation (n - 1); only meaningful with n >= 2
    int min = 0;
    int max = 0;
};

struct CSetStats {
    std::size_t firstRow = 0; // the set's rows in the history
    std::size_t rows = 0;
    std::string animal;
    // Each row counts once: preliminary before excluded before error before kept.
    int preliminary = 0;
    int excluded = 0;
    int errors = 0;
    int kept = 0;
    std::array<CValueStats, SV_COUNT> values{}; // a value a row does not show is left out
};

// The figures of the current set (the last set of the log).
CSetStats CurrentSetStats(const CSessionLog& log, int preliminaryCount);

// The table as shown and copied: a heading row ("", "n", "Mean", "SD", "Min", "Max") and
// one row per value ("SBP", "MBP", "DBP", "Pulse rate"); "---" where there is no figure (no
// kept value; the SD of fewer than two).
std::vector<std::vector<std::string>> StatsTable(const CSetStats& stats);
// The table as tab-separated lines, for pasting into a spreadsheet.
std::string StatsTsv(const CSetStats& stats);
