#pragma once
// The figures of a study over days, as a pure function of its readings and its design:
// which rules rejected each reading, each animal's days (valid and total readings, mean and
// SD), each animal's result over its accepted data days, each group's mean and SEM. Training
// readings are judged and shown but never enter an animal's or a group's figure.
#include <array>
#include <string>
#include <vector>

#include "data/session_stats.h"
#include "study/study_data.h"
#include "study/study_rules.h"

// Mean, sample SD and SEM of n numbers; sd needs n >= 2, every figure n >= 1.
struct CStudyStat {
    int n = 0;
    double mean = 0;
    double sd = 0;
    double sem = 0;
};

struct CReadingVerdict {
    unsigned rejected = 0; // EStudyRule bits
    bool training = false;
    int day = 0; // its study day (study_days.h)
    bool Valid() const { return rejected == 0; }
};

struct CDayFigures {
    int day = 0;
    bool training = false;
    int total = 0;                             // readings that day
    int valid = 0;                             // readings no rule rejected
    bool accepted = false;                     // a data day that enters the animal's result
    std::array<CStudyStat, SV_COUNT> values{}; // over the valid readings holding the value
};

struct CAnimalFigures {
    std::string animal;
    std::string group;             // STUDY_NO_GROUP when none
    std::vector<CDayFigures> days; // the days it has readings on, in order
    int acceptedDays = 0;
    bool accepted = false;
    int readings = 0; // valid readings on its accepted days, what its result rests on
    // Mean and SD of its accepted days' means (each day weighs the same); n = days.
    std::array<CStudyStat, SV_COUNT> result{};
    const CDayFigures* Day(int day) const;
};

struct CGroupFigures {
    std::string name;
    std::vector<int> animals; // indexes into CStudyFigures::animals
    // Mean, SD and SEM of the accepted animals' results; n = animals.
    std::array<CStudyStat, SV_COUNT> result{};
    // Per study day (the order of CStudyFigures::days): over the animals whose day enters a
    // figure (an accepted day of an accepted animal; any animal's training day), their day
    // means.
    std::vector<std::array<CStudyStat, SV_COUNT>> byDay;
};

struct CStudyFigures {
    std::vector<int> days;                 // every day with a reading, in order
    std::vector<CReadingVerdict> readings; // one per input reading, in the input's order
    std::vector<CAnimalFigures> animals;   // by animal number (numbers as numbers first)
    std::vector<CGroupFigures> groups;     // by name, "(none)" last
    bool AnyTraining() const;
};

CStudyFigures ComputeStudyFigures(const std::vector<CStudyReading>& readings,
                                  const CStudyDesign& design);

// The statistics of numbers, as the figures use them.
CStudyStat StatOf(const std::vector<double>& numbers);

// A figure as the window and the report show it: "mean ± SD" with one decimal, "---" when
// there is none (the SD "---" with one number).
std::string MeanSdText(const CStudyStat& stat);
std::string MeanSemText(const CStudyStat& stat);
std::string Fixed1Text(double value);
