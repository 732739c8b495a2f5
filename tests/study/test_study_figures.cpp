/*
 * Checks the study figures against a second, simpler calculation, over a table of small studies.
 * Each case lists its readings with the verdict expected for each; Check turns them into readings,
 * runs ComputeStudyFigures and compares verdicts, then days, then animals, then groups. The
 * expected numbers of each level are built from those of the level below: readings give day means,
 * day means give an animal's result, and animals' results give a group's. The expected verdicts
 * thus also decide which values enter the means, so a wrong one in the table shows up at several
 * levels. Two further tests cover the empty study, calendar days and the order of animals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "study/study_days.h"
#include "study/study_figures.h"

namespace {

// 2026-12-01 00:00 UTC; the PC is one hour east of UTC.
constexpr std::int64_t kFirst = 1796083200;
constexpr int kOffset = 3600;

// One reading: its animal, its day (0 = the first), its SBP (MBP, DBP and pulse rate follow
// from it), and what the rules must say of it: "" = valid, else the rules' names in order
// (as StudyRuleNames writes them), "training" first when it falls on a training day.
struct CRow {
    const char* animal;
    int day;
    // A negative value makes a reading without any values, which the rules must call no-value.
    int sbp;
    const char* expect = "";
    int error = 0;
    bool preliminary = false;
    bool excluded = false;
};

// What an animal must come to. A case has to list each animal in its rows, because Check compares
// the number of animals as well.
struct CAnimalExpect {
    const char* animal;
    int acceptedDays;
    bool accepted;
};

// One study and its expected outcome. The cases are filled by position, so a new field belongs at
// the end or every case has to change.
struct CCase {
    const char* name;
    // Left null, the design keeps its default rules; otherwise the function starts from a set with
    // the rules switched off.
    std::function<void(CStudyRules&)> rules;
    std::vector<CRow> rows;
    std::map<std::string, std::string> groups;
    // Animal, day counted from 0 as in the rows, and the mark that overrides the default for that
    // day.
    std::vector<std::tuple<const char*, int, EDayMark>> marks;
    std::vector<CAnimalExpect> animals;
    std::map<std::string, int> groupN; // group -> accepted animals
};

// Every rule off but the ones a case names.
CStudyRules Only(std::function<void(CStudyRules&)> on) {
    CStudyRules r;
    // Only the switches are cleared. Limits and minimums keep their defaults, so a case that just
    // turns range on is judged by 40 to 210.
    r.error = r.preliminary = r.excluded = r.range = r.sd = r.dayMin = r.animalMin = false;
    on(r);
    return r;
}

// Rows that are all expected to be valid, since expect stays empty.
std::vector<CRow> Day(const char* animal, int day, std::vector<int> sbps) {
    std::vector<CRow> rows;
    for (int s : sbps) {
        rows.push_back({animal, day, s});
    }
    return rows;
}

std::vector<CRow> Join(std::vector<std::vector<CRow>> parts) {
    std::vector<CRow> all;
    for (auto& p : parts) {
        // The order is kept, because verdicts are matched to rows by index.
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Eight readings around mean, all valid under the preset.
std::vector<int> Eight(int mean) {
    // The mean is exact and the squares add up to 28, so the SD is sqrt(28 / 7) = 2. The outermost
    // values lie 3 off, or 1.5 SD, inside the default limit of 2, and eight readings just meet the
    // day minimum.
    return {mean - 3, mean - 2, mean - 1, mean, mean, mean + 1, mean + 2, mean + 3};
}

// Gives one reading per row in the same order, so result i belongs to row i in Check.
std::vector<CStudyReading> Readings(const std::vector<CRow>& rows) {
    std::vector<CStudyReading> out;
    // Runs on over all rows, whatever their animal or day. The remainder by 600 keeps the latest
    // reading at 17:59 local time.
    int minute = 0;
    for (const CRow& row : rows) {
        CStudyReading r;
        r.id = std::to_string(out.size());
        r.animal = row.animal;
        // 08:00 local and on, so late readings stay on their day.
        r.utc = kFirst + row.day * 86400LL + 7 * 3600 + 60 * (minute++ % 600);
        r.utcOffset = kOffset;
        // Without this the values stay at their defaults, which stand for a missing measurement.
        if (row.sbp >= 0) {
            // The order is SBP, MBP, DBP, pulse rate; an SBP of 120 gives 100, 90 and 620. Check
            // relies on the same 500 + SBP for the rate.
            r.values = {row.sbp, row.sbp - 20, row.sbp - 30, 500 + row.sbp};
        }
        r.error = row.error;
        r.preliminary = row.preliminary;
        r.excluded = row.excluded;
        out.push_back(r);
    }
    return out;
}

// The test's own arithmetic, apart from the engine's.
struct CRef {
    int n = 0;
    double mean = 0, sd = 0, sem = 0;
};

// Mean, sample SD (divided by n - 1) and SEM. An empty list gives n = 0 with zeros, and a single
// value has a mean but no spread, so neither divides by zero.
CRef RefStat(const std::vector<double>& xs) {
    CRef r;
    r.n = static_cast<int>(xs.size());
    if (r.n == 0) {
        return r;
    }
    for (double x : xs) {
        r.mean += x / r.n;
    }
    if (r.n > 1) {
        double ss = 0;
        for (double x : xs) {
            ss += (x - r.mean) * (x - r.mean);
        }
        r.sd = std::sqrt(ss / (r.n - 1));
        r.sem = r.sd / std::sqrt(r.n);
    }
    return r;
}

// The mean is compared only if there is a value, and SD and SEM only from two values on, as they
// have no meaning below that. The small tolerance allows for sums taken in another order.
void ExpectStat(const CStudyStat& got, const CRef& want, const std::string& what) {
    EXPECT_EQ(got.n, want.n) << what;
    if (want.n > 0) {
        EXPECT_NEAR(got.mean, want.mean, 1e-9) << what;
    }
    if (want.n > 1) {
        EXPECT_NEAR(got.sd, want.sd, 1e-9) << what;
        EXPECT_NEAR(got.sem, want.sem, 1e-9) << what;
    }
}

bool Training(const std::string& expect) {
    return expect.rfind("training", 0) == 0;
}

// Takes the training mark off the expectation, as the rule names do not contain it:
// \"training;range\" gives \"range\", and plain \"training\", 8 characters long, gives an empty
// text. The 9 is the word with its semicolon.
std::string Rules(const std::string& expect) {
    if (!Training(expect)) {
        return expect;
    }
    return expect.size() > 9 ? expect.substr(9) : "";
}

// The pointer leads into f and is good only as long as f lives.
const CAnimalFigures* FindAnimal(const CStudyFigures& f, const std::string& animal) {
    for (const CAnimalFigures& a : f.animals) {
        if (a.animal == animal) {
            return &a;
        }
    }
    return nullptr;
}

// Runs one case. A failed ASSERT leaves only this function, so the remaining cases of the table
// still run.
void Check(const CCase& c) {
    SCOPED_TRACE(c.name);
    CStudyDesign design;
    if (c.rules) {
        design.rules = Only(c.rules);
    }
    design.groups = c.groups;
    for (const auto& [animal, day, mark] : c.marks) {
        // Midnight UTC at offset 0 gives the same day number as the readings, which are stamped
        // from 08:00 local time on that date. The case's day 0 is thus the calendar day of kFirst.
        design.dayMarks[{animal, StudyDay(kFirst + day * 86400LL, 0)}] = mark;
    }
    const std::vector<CStudyReading> readings = Readings(c.rows);
    const CStudyFigures f = ComputeStudyFigures(readings, design);

    // Every reading's verdict.
    ASSERT_EQ(f.readings.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
        const std::string expect = c.rows[i].expect;
        EXPECT_EQ(StudyRuleNames(f.readings[i].rejected), Rules(expect))
            << "reading " << i << " (SBP " << c.rows[i].sbp << ")";
        EXPECT_EQ(f.readings[i].training, Training(expect)) << "reading " << i;
    }

    // Each animal's days from the rows the case says are valid.
    const int first = StudyDay(kFirst + 12 * 3600, kOffset);
    // Rows by animal and day: all holds each row, valid those that no rule rejects. A training row
    // without a rejection counts as valid here and is kept apart later by the day's own flag.
    std::map<std::string, std::map<int, std::vector<const CRow*>>> valid, all;
    for (const CRow& row : c.rows) {
        all[row.animal][row.day].push_back(&row);
        if (Rules(row.expect).empty()) {
            valid[row.animal][row.day].push_back(&row);
        }
    }
    // Filled only for accepted animals, so a missing entry below means that the animal adds
    // nothing to its group's result.
    std::map<std::string, CRef> results;
    std::map<std::string, std::map<int, double>> dayMeans; // days that enter a figure
    for (const CAnimalExpect& want : c.animals) {
        SCOPED_TRACE(want.animal);
        const CAnimalFigures* a = FindAnimal(f, want.animal);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->acceptedDays, want.acceptedDays);
        EXPECT_EQ(a->accepted, want.accepted);
        // Each day with a reading needs its figures, even if all its readings are rejected.
        ASSERT_EQ(a->days.size(), all[want.animal].size());
        std::vector<double> means;
        for (const auto& [day, rows] : all[want.animal]) {
            const CDayFigures* d = a->Day(first + day);
            ASSERT_NE(d, nullptr) << "day " << day;
            EXPECT_EQ(d->total, static_cast<int>(rows.size())) << "day " << day;
            // The lookup with [] adds an empty list for a day without valid rows, where at() would
            // throw.
            const auto& ok = valid[want.animal][day];
            std::vector<double> sbp, rate;
            for (const CRow* r : rows) {
                // A day's valid readings, the day and animal rules aside.
                const std::string rules = Rules(r->expect);
                // A day that is too small still reports what it has: seven good readings marked
                // day-min give a day with valid = 7 and their mean, though the day is not
                // accepted.
                if (rules.empty() || rules == "day-min" || rules == "animal-min" ||
                    rules == "day-min;animal-min") {
                    sbp.push_back(r->sbp);
                    rate.push_back(500 + r->sbp);
                }
            }
            EXPECT_EQ(d->valid, static_cast<int>(sbp.size())) << "day " << day;
            ExpectStat(d->values[SV_SBP], RefStat(sbp), "day SBP");
            ExpectStat(d->values[SV_RATE], RefStat(rate), "day rate");
            // One fully valid row is enough to show that the day enters a figure, since day-min
            // and animal-min reject all of a day's readings together.
            if (!ok.empty()) {
                dayMeans[want.animal][day] = RefStat(sbp).mean;
                // Training days are left out of the animal's result, but they stay in dayMeans for
                // the group's figures by day.
                if (!d->training) {
                    means.push_back(RefStat(sbp).mean);
                }
            }
        }
        // The animal's result is the mean of its day means, so each day weighs the same however
        // many readings it has. An animal that is not accepted must have an empty result.
        const CRef result = want.accepted ? RefStat(means) : CRef{};
        ExpectStat(a->result[SV_SBP], result, "animal SBP");
        if (want.accepted) {
            results[want.animal] = result;
        }
    }
    // Catches an animal in the figures that the case does not list.
    ASSERT_EQ(f.animals.size(), c.animals.size());

    // Each group from its accepted animals' results, and by day from the days that enter.
    ASSERT_EQ(f.groups.size(), c.groupN.size());
    for (const CGroupFigures& g : f.groups) {
        SCOPED_TRACE(g.name);
        // Stops before the at() below, which would throw for a group the case does not name.
        ASSERT_EQ(c.groupN.count(g.name), 1u);
        std::vector<double> means;
        std::map<int, std::vector<double>> perDay;
        for (int i : g.animals) {
            // A group lists its animals as indexes into f.animals, not as names.
            const std::string& animal = f.animals[static_cast<std::size_t>(i)].animal;
            const auto named = c.groups.find(animal);
            // An animal without an assigned group has to turn up under STUDY_NO_GROUP instead of
            // being dropped.
            EXPECT_EQ(named == c.groups.end() ? std::string(STUDY_NO_GROUP) : named->second,
                      g.name);
            if (results.count(animal) != 0) {
                // One value per animal, so the group's n counts animals, not days or readings, and
                // its SEM comes from that n.
                means.push_back(results[animal].mean);
            }
            for (const auto& [day, mean] : dayMeans[animal]) {
                perDay[day].push_back(mean);
            }
        }
        const CRef want = RefStat(means);
        EXPECT_EQ(want.n, c.groupN.at(g.name));
        ExpectStat(g.result[SV_SBP], want, "group SBP");
        // The figures by day run parallel to the days of the whole study. A day on which the group
        // has nothing to add keeps its place with n = 0.
        ASSERT_EQ(g.byDay.size(), f.days.size());
        for (std::size_t d = 0; d < f.days.size(); ++d) {
            // f.days holds calendar day numbers; taking first away gives the day as the case
            // counts it.
            ExpectStat(g.byDay[d][SV_SBP], RefStat(perDay[f.days[d] - first]), "group by day");
        }
    }
}

TEST(StudyFigures, TableOfStudies) {
    // The SD cases sit close to the limit. For 100 four times, 101 and 105, the mean is 101 and
    // the SD sqrt(20 / 5) = 2, so 105 is exactly 2 SD off and kept. With 106 in place of 105 the
    // mean is 101.17 and the SD 2.40; 106 is then 4.83 off, or 2.01 SD, and rejected.
    const CCase cases[] = {
        {"range alone: the limits are inside",
         [](CStudyRules& r) { r.range = true; },
         {{"1", 0, 39, "range"}, {"1", 0, 40}, {"1", 0, 120}, {"1", 0, 210}, {"1", 0, 211, "range"}},
         {},
         {},
         {{"1", 1, true}},
         {{STUDY_NO_GROUP, 1}}},
        {"range with other limits",
         [](CStudyRules& r) {
             r.range = true;
             // Both limits belong to the range: 80 and 150 are kept, 79 and 151 are not.
             r.rangeLow = 80;
             r.rangeHigh = 150;
         },
         {{"1", 0, 79, "range"}, {"1", 0, 80}, {"1", 0, 150}, {"1", 0, 151, "range"}},
         {},
         {},
         {{"1", 1, true}},
         {{STUDY_NO_GROUP, 1}}},
        {"SD alone: exactly 2 SD off is kept",
         [](CStudyRules& r) { r.sd = true; },
         Day("1", 0, {100, 100, 100, 100, 101, 105}),
         {},
         {},
         {{"1", 1, true}},
         {{STUDY_NO_GROUP, 1}}},
        {"SD alone: just beyond 2 SD is rejected",
         [](CStudyRules& r) { r.sd = true; },
         {{"1", 0, 100}, {"1", 0, 100}, {"1", 0, 100}, {"1", 0, 100}, {"1", 0, 101},
          {"1", 0, 106, "sd"}},
         {},
         {},
         {{"1", 1, true}},
         {{STUDY_NO_GROUP, 1}}},
        {"SD at 1.5: the day of each animal apart",
         [](CStudyRules& r) {
             r.sd = true;
             // In tenths, so 15 is 1.5 SD. On its own day 106 lies 4.67 above the mean of 101.33,
             // beyond 1.5 x 2.34 = 3.51. Pooled with the other animal's readings of that day it
             // would be only 2.13 above the mean and be kept.
             r.sdTenths = 15;
         },
         // 106 is 1.996 SD off: kept at 2, rejected at 1.5.
         {{"1", 0, 100}, {"1", 0, 100}, {"1", 0, 101}, {"1", 0, 101}, {"1", 0, 100},
          {"1", 0, 106, "sd"}, {"1", 1, 112}, {"1", 1, 110}, {"2", 0, 112}, {"2", 0, 111}},
         {},
         {},
         {{"1", 2, true}, {"2", 1, true}},
         {{STUDY_NO_GROUP, 2}}},
        {"SD judges the readings the other rules let through",
         [](CStudyRules& r) { r.sd = r.range = true; },
         {{"1", 0, 100}, {"1", 0, 101}, {"1", 0, 99}, {"1", 0, 100}, {"1", 0, 250, "range"}},
         {},
         {},
         {{"1", 1, true}},
         {{STUDY_NO_GROUP, 1}}},
        {"error, preliminary and exclusion each alone",
         [](CStudyRules& r) { r.error = true; },
         {{"1", 0, 120}, {"1", 0, -1, "no-value;error", 16}, {"1", 0, 130, "error", 3},
          {"1", 0, 125, "", 0, true}, {"1", 0, 126, "", 0, false, true}},
         {},
         {},
         {{"1", 1, true}},
         {{STUDY_NO_GROUP, 1}}},
        {"preliminary alone",
         [](CStudyRules& r) { r.preliminary = true; },
         {{"1", 0, 120}, {"1", 0, 130, "", 3}, {"1", 0, 125, "preliminary", 0, true},
          {"1", 0, 126, "", 0, false, true}},
         {},
         {},
         {{"1", 1, true}},
         {{STUDY_NO_GROUP, 1}}},
        {"exclusion alone; a reading without its value is never valid",
         [](CStudyRules& r) { r.excluded = true; },
         {{"1", 0, 120}, {"1", 0, 125, "", 0, true}, {"1", 0, 126, "excluded", 0, false, true},
          {"1", 0, -1, "no-value"}},
         {},
         {},
         {{"1", 1, true}},
         {{STUDY_NO_GROUP, 1}}},
        {"day minimum alone: exactly the minimum is accepted",
         [](CStudyRules& r) {
             r.dayMin = true;
             // Three readings pass on day 0. The two on day 1 are good in themselves, yet both are
             // rejected with their day.
             r.dayMinReadings = 3;
         },
         {{"1", 0, 120}, {"1", 0, 121}, {"1", 0, 122}, {"1", 1, 120, "day-min"},
          {"1", 1, 121, "day-min"}},
         {},
         {},
         {{"1", 1, true}},
         {{STUDY_NO_GROUP, 1}}},
        {"a day drops below the minimum after the SD rule",
         [](CStudyRules& r) { r.sd = r.dayMin = true; },
         Join({{{"1", 0, 100, "day-min"},
                {"1", 0, 100, "day-min"},
                {"1", 0, 100, "day-min"},
                {"1", 0, 100, "day-min"},
                {"1", 0, 100, "day-min"},
                {"1", 0, 100, "day-min"},
                {"1", 0, 100, "day-min"},
                {"1", 0, 150, "sd;day-min"}},
               Day("1", 1, Eight(110))}),
         {},
         {},
         {{"1", 1, true}},
         {{STUDY_NO_GROUP, 1}}},
        {"animal minimum alone: exactly the minimum is accepted, one fewer is not",
         [](CStudyRules& r) { r.animalMin = true; },
         {{"1", 0, 120}, {"1", 1, 122}, {"1", 2, 124}, {"2", 0, 130, "animal-min"},
          {"2", 1, 131, "animal-min"}},
         {{"1", "control"}, {"2", "control"}},
         {},
         {{"1", 3, true}, {"2", 2, false}},
         {{"control", 1}}},
        {"the published preset together: two groups, an animal with too few days",
         nullptr,
         Join({Day("1", 0, Eight(120)), Day("1", 1, Eight(124)), Day("1", 2, Eight(118)),
               Day("2", 0, Eight(130)), Day("2", 1, Eight(136)),
               {{"2", 2, 300, "range"}, {"2", 2, 131}, {"2", 2, 132}, {"2", 2, 133},
                {"2", 2, 134}, {"2", 2, 135}, {"2", 2, 136}, {"2", 2, 137}, {"2", 2, 138}},
               Day("10", 0, Eight(150)), Day("10", 1, Eight(155)), Day("10", 2, Eight(160)),
               Day("10", 3, Eight(158)),
               {{"3", 0, 140, "animal-min"},
                {"3", 0, 141, "animal-min"},
                {"3", 0, 139, "animal-min"},
                {"3", 0, 140, "animal-min"},
                {"3", 0, 142, "animal-min"},
                {"3", 0, 138, "animal-min"},
                {"3", 0, 140, "animal-min"},
                {"3", 0, 140, "animal-min"},
                {"3", 1, 141, "day-min;animal-min"},
                {"3", 1, 35, "range;day-min;animal-min"},
                {"3", 1, 140, "excluded;day-min;animal-min", 0, false, true},
                {"3", 1, 142, "preliminary;day-min;animal-min", 0, true},
                {"3", 1, -1, "no-value;error;day-min;animal-min", 2}}}),
         {{"1", "control"}, {"2", "control"}, {"10", "treated 10 mg/kg"},
          {"3", "treated 10 mg/kg"}},
         {},
         {{"1", 3, true}, {"2", 3, true}, {"3", 1, false}, {"10", 4, true}},
         {{"control", 2}, {"treated 10 mg/kg", 1}}},
        {"an empty group: its only animal is not accepted",
         nullptr,
         Join({Day("1", 0, Eight(120)), Day("1", 1, Eight(121)), Day("1", 2, Eight(122)),
               {{"2", 0, 120, "day-min;animal-min"}, {"2", 1, 121, "day-min;animal-min"}}}),
         {{"1", "control"}, {"2", "treated"}},
         {},
         {{"1", 3, true}, {"2", 0, false}},
         {{"control", 1}, {"treated", 0}}},
        {"a study with only training days",
         [](CStudyRules& r) {
             // Covers all the days used here. A training day's readings are still judged by the
             // range, but not by the day or animal minimum, though both are on. Such days do not
             // count as accepted, so both animals end with none and the group with n = 0.
             r.trainingDays = 3;
             r.range = r.dayMin = r.animalMin = true;
         },
         {{"1", 0, 120, "training"}, {"1", 1, 300, "training;range"}, {"1", 2, 122, "training"},
          {"2", 0, 125, "training"}},
         {},
         {},
         {{"1", 0, false}, {"2", 0, false}},
         {{STUDY_NO_GROUP, 0}}},
        {"training days: the first N by default, any day marked otherwise",
         [](CStudyRules& r) {
             // The first two days are counted among each animal's own days with readings: animal
             // \"2\" was first measured on day 1, so its training days are 1 and 3. For animal
             // \"1\" the marks turn day 1 into data and day 3 into training.
             r.trainingDays = 2;
             r.animalMin = true;
             // Animal \"1\" keeps days 1 and 2 and just meets the minimum; animal \"2\" has only
             // day 4 left and is refused.
             r.animalMinDays = 2;
         },
         {{"1", 0, 100, "training"}, {"1", 1, 110}, {"1", 2, 120}, {"1", 3, 130, "training"},
          {"2", 1, 140, "training"}, {"2", 3, 150, "training"}, {"2", 4, 160, "animal-min"}},
         {},
         {{"1", 1, DAY_DATA}, {"1", 3, DAY_TRAINING}},
         {{"1", 2, true}, {"2", 1, false}},
         {{STUDY_NO_GROUP, 1}}},
    };
    for (const CCase& c : cases) {
        Check(c);
    }
}

// No readings must give empty lists, not a group or a day holding zeros.
TEST(StudyFigures, EmptyStudyHasNoFigures) {
    const CStudyFigures f = ComputeStudyFigures({}, CStudyDesign{});
    EXPECT_TRUE(f.days.empty());
    EXPECT_TRUE(f.animals.empty());
    EXPECT_TRUE(f.groups.empty());
}

TEST(StudyFigures, DaysAreTheRecordingPcsCalendarDays) {
    // 23:30 UTC is the next day one hour east and the same day five hours west: the offset
    // stored with the reading decides, not the zone of the PC that reads the study.
    const std::int64_t late = kFirst + 23 * 3600 + 1800;
    EXPECT_EQ(StudyDayText(StudyDay(late, 3600)), "2026-12-02");
    EXPECT_EQ(StudyDayText(StudyDay(late, -5 * 3600)), "2026-12-01");
    // One second before midnight belongs to the day before.
    EXPECT_EQ(StudyDayText(StudyDay(kFirst - 1, 0)), "2026-11-30");
    EXPECT_EQ(StudyTimeText(late, 3600), "2026-12-02T00:30:00+01:00");
    // The sign covers hours and minutes together: 23:30 less 5:30 is 18:00, written with -05:30.
    EXPECT_EQ(StudyTimeText(late, -(5 * 3600 + 1800)), "2026-12-01T18:00:00-05:30");
    EXPECT_EQ(StudyDayText(StudyDay(0, 0)), "1970-01-01");
    // Times before 1970 must round down to the earlier day. A plain integer division of -1 by
    // 86400 gives 0 and would put this second on 1970-01-01.
    EXPECT_EQ(StudyDayText(StudyDay(-1, 0)), "1969-12-31");

    // 2024 is a leap year and 2026 is not. The form is strict as well: a one-digit month or a
    // character after the date is refused.
    const std::pair<const char*, bool> texts[] = {
        {"2026-12-01", true}, {"2024-02-29", true},   {"2026-02-29", false}, {"2026-13-01", false},
        {"2026-1-01", false}, {"2026-12-01x", false}, {"abcd-ef-gh", false}, {"", false}};
    for (const auto& [text, ok] : texts) {
        const auto day = ParseStudyDay(text);
        EXPECT_EQ(day.has_value(), ok) << text;
        if (day) {
            // A date that is accepted must come back as the same text, so parsing cannot shift the
            // day.
            EXPECT_EQ(StudyDayText(*day), text);
        }
    }

    // The animals sort as numbers where they are numbers.
    std::vector<CRow> rows = {{"10", 0, 120}, {"b", 0, 120}, {"2", 0, 120}, {"a", 0, 120}};
    // A single reading per animal fails the default minimums, but the animals must be listed all
    // the same.
    const CStudyFigures f = ComputeStudyFigures(Readings(rows), CStudyDesign{});
    std::vector<std::string> order;
    for (const auto& a : f.animals) {
        order.push_back(a.animal);
    }
    // Compared as text, \"10\" would come before \"2\". The numbers come first by value, then the
    // names in alphabetical order.
    EXPECT_EQ(order, (std::vector<std::string>{"2", "10", "a", "b"}));
}

} // namespace
