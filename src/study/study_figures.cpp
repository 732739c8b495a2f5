/*
 * Judges readings and reduces them in stages, each building on the one before. A first pass sets
 * the rejection bits that depend on a single reading and files the reading's index under its
 * animal. Each animal's indexes are then split by day, where the SD rule and the day minimum may
 * add bits, and the day means feed the animal's result. Groups are computed last, from the
 * finished animals. Bits are only added, never cleared, so a reading can carry several reasons,
 * and the order of the rules decides which readings a later one still counts.
 */
#include "study/study_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "study/study_days.h"

namespace {

// Animal numbers that are whole numbers sort as numbers ("2" before "10"), before the rest.
bool IsNumber(const std::string& s) {
    // At most nine digits, so std::stol in AnimalLess cannot overflow even a 32-bit long; a longer
    // run of digits sorts as text.
    return !s.empty() && s.size() < 10 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AnimalLess(const std::string& a, const std::string& b) {
    const bool na = IsNumber(a), nb = IsNumber(b);
    if (na != nb) {
        return na;
    }
    // Equal numbers written differently, such as "07" and "7", fall through to the text
    // comparison, so two different names never tie.
    if (na && std::stol(a) != std::stol(b)) {
        return std::stol(a) < std::stol(b);
    }
    return a < b;
}

// |x - mean| > k SD among n whole numbers with sum s and sum of squares q, k = tenths / 10,
// in whole numbers so that a reading exactly k SD off is kept whatever the rounding:
// 100 (n - 1) (n x - s)^2 > tenths^2 n (n q - s^2).
// The products stay below 2^63 for up to 500 values of at most 1000 (exact); beyond, in
// floating point.
bool BeyondSd(long long x, long long n, long long s, long long q, int tenths, bool exact) {
    // dev is n times the deviation and spread is n (n - 1) times the sample variance. For 100,
    // 110, 120 (s = 330, q = 36500) and x = 120, dev is 30 and spread 600; with tenths = 10 both
    // sides come to 180000, so the reading exactly 1 SD off is kept.
    const long long dev = n * x - s;
    const long long spread = n * q - s * s;
    if (exact) {
        return 100 * (n - 1) * dev * dev > static_cast<long long>(tenths) * tenths * n * spread;
    }
    // Here a reading exactly at the limit can fall either way by rounding. The division by n - 1
    // needs n >= 2, which the caller checks.
    const double mean = static_cast<double>(s) / n;
    const double sd = std::sqrt(std::max(0.0, static_cast<double>(spread) / n / (n - 1)));
    return std::fabs(x - mean) > tenths / 10.0 * sd;
}

} // namespace

const CDayFigures* CAnimalFigures::Day(int day) const {
    // The binary search relies on days being ascending, which ComputeStudyFigures ensures by
    // appending them in day order. The pointer returned lasts only as long as the days vector is
    // left unchanged.
    const auto it = std::lower_bound(days.begin(), days.end(), day,
                                     [](const CDayFigures& d, int v) { return d.day < v; });
    return it != days.end() && it->day == day ? &*it : nullptr;
}

bool CStudyFigures::AnyTraining() const {
    for (const CAnimalFigures& a : animals) {
        for (const CDayFigures& d : a.days) {
            if (d.training) {
                return true;
            }
        }
    }
    return false;
}

CStudyStat StatOf(const std::vector<double>& numbers) {
    CStudyStat st;
    // With no numbers every figure stays 0, and with one number sd and sem do, so callers must
    // look at n before using them. 118, 122 and 126 give mean 122, sd sqrt(32 / 2) = 4 and sem 4 /
    // sqrt(3), about 2.3.
    st.n = static_cast<int>(numbers.size());
    if (st.n == 0) {
        return st;
    }
    double sum = 0;
    for (double x : numbers) {
        sum += x;
    }
    st.mean = sum / st.n;
    if (st.n >= 2) {
        double squares = 0;
        for (double x : numbers) {
            squares += (x - st.mean) * (x - st.mean);
        }
        st.sd = std::sqrt(squares / (st.n - 1));
        st.sem = st.sd / std::sqrt(static_cast<double>(st.n));
    }
    return st;
}

std::string Fixed1Text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string MeanSdText(const CStudyStat& stat) {
    if (stat.n == 0) {
        return "---";
    }
    return Fixed1Text(stat.mean) + " \u00b1 " + (stat.n >= 2 ? Fixed1Text(stat.sd) : "---");
}

std::string MeanSemText(const CStudyStat& stat) {
    if (stat.n == 0) {
        return "---";
    }
    return Fixed1Text(stat.mean) + " \u00b1 " + (stat.n >= 2 ? Fixed1Text(stat.sem) : "---");
}

CStudyFigures ComputeStudyFigures(const std::vector<CStudyReading>& readings,
                                  const CStudyDesign& design) {
    const CStudyRules& rules = design.rules;
    // The index is used on every reading's values below, so one outside 0 to 2 falls back to 0.
    const int judged = rules.judged >= 0 && rules.judged < 3 ? rules.judged : 0;
    CStudyFigures out;
    // Verdicts share the input's indexes: byAnimal, rows and dayRows all hold positions valid in
    // both readings and out.readings.
    out.readings.resize(readings.size());

    // The reading rules, each on its own.
    std::map<std::string, std::vector<std::size_t>> byAnimal;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const CStudyReading& r = readings[i];
        CReadingVerdict& v = out.readings[i];
        v.day = StudyDay(r.utc, r.utcOffset);
        const int x = r.values[static_cast<std::size_t>(judged)];
        // This rule and the not-kept rule have no switch in the design; they apply to every study.
        if (x < 0) {
            v.rejected |= RULE_NO_VALUE;
        }
        if (rules.error && r.error != 0) {
            v.rejected |= RULE_ERROR;
        }
        if (rules.preliminary && r.preliminary) {
            v.rejected |= RULE_PRELIMINARY;
        }
        if (rules.excluded && r.excluded) {
            v.rejected |= RULE_EXCLUDED;
        }
        if (!r.kept) {
            v.rejected |= RULE_NOT_KEPT;
        }
        // Both limits are inclusive. A missing value is negative and is left to RULE_NO_VALUE
        // instead of also counting as out of range.
        if (rules.range && x >= 0 && (x < rules.rangeLow || x > rules.rangeHigh)) {
            v.rejected |= RULE_RANGE;
        }
        // Rejected readings are filed too, since they count in a day's total and their day still
        // appears among the study days.
        byAnimal[r.animal].push_back(i);
        out.days.push_back(v.day);
    }
    std::sort(out.days.begin(), out.days.end());
    out.days.erase(std::unique(out.days.begin(), out.days.end()), out.days.end());

    // The map orders its keys as text, with "10" before "2", so the names are sorted again by
    // AnimalLess.
    std::vector<std::string> names;
    names.reserve(byAnimal.size());
    for (const auto& [animal, rows] : byAnimal) {
        names.push_back(animal);
    }
    std::sort(names.begin(), names.end(), AnimalLess);

    for (const std::string& animal : names) {
        std::vector<std::size_t>& rows = byAnimal[animal];
        // A stable sort keeps the readings of one day in input order.
        std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
            return out.readings[a].day < out.readings[b].day;
        });
        CAnimalFigures a;
        a.animal = animal;
        const auto group = design.groups.find(animal);
        a.group =
            group == design.groups.end() || group->second.empty() ? STUDY_NO_GROUP : group->second;
        std::vector<std::vector<std::size_t>> dayRows;
        // Each pass takes one run of equal days. The run holds at least the row at k, so the loop
        // advances and dayRows[d][0] exists below.
        for (std::size_t k = 0; k < rows.size();) {
            std::size_t end = k;
            while (end < rows.size() && out.readings[rows[end]].day == out.readings[rows[k]].day) {
                ++end;
            }
            dayRows.emplace_back(rows.begin() + static_cast<std::ptrdiff_t>(k),
                                 rows.begin() + static_cast<std::ptrdiff_t>(end));
            k = end;
        }

        for (std::size_t d = 0; d < dayRows.size(); ++d) {
            CDayFigures f;
            f.day = out.readings[dayRows[d][0]].day;
            // An explicit mark wins over the count of training days. That count runs over the days
            // the animal has readings on, not calendar days: with trainingDays = 2 and readings on
            // days 10, 11 and 13, days 10 and 11 are training. Marking day 11 otherwise makes it a
            // data day without turning 13 into training.
            const auto mark = design.dayMarks.find({animal, f.day});
            f.training = mark != design.dayMarks.end() ? mark->second == DAY_TRAINING
                                                       : static_cast<int>(d) < rules.trainingDays;
            f.total = static_cast<int>(dayRows[d].size());

            if (rules.sd) {
                // The sums are complete before any SD bit is set, so all readings of the day are
                // held against the same mean and SD, and one rejection does not shift the limit
                // for the next.
                long long n = 0, s = 0, q = 0, top = 0;
                for (std::size_t i : dayRows[d]) {
                    if (out.readings[i].rejected == 0) {
                        const long long x = readings[i].values[static_cast<std::size_t>(judged)];
                        ++n;
                        top = std::max(top, x);
                        s += x;
                        q += x * x;
                    }
                }
                for (std::size_t i : dayRows[d]) {
                    const long long x = readings[i].values[static_cast<std::size_t>(judged)];
                    // A single reading has no sample SD, so the rule needs two readings that
                    // passed the earlier rules.
                    if (n >= 2 && out.readings[i].rejected == 0 &&
                        BeyondSd(x, n, s, q, rules.sdTenths, n <= 500 && top <= 1000)) {
                        out.readings[i].rejected |= RULE_SD;
                    }
                }
            }
            std::array<std::vector<double>, SV_COUNT> values;
            for (std::size_t i : dayRows[d]) {
                out.readings[i].training = f.training;
                if (out.readings[i].rejected != 0) {
                    continue;
                }
                ++f.valid;
                for (std::size_t v = 0; v < SV_COUNT; ++v) {
                    // A valid reading may lack one of the values, so each value has its own n,
                    // which can be lower than f.valid.
                    if (readings[i].values[v] >= 0) {
                        values[v].push_back(readings[i].values[v]);
                    }
                }
            }
            for (std::size_t v = 0; v < SV_COUNT; ++v) {
                f.values[v] = StatOf(values[v]);
            }
            const int minimum = rules.dayMin ? rules.dayMinReadings : 1;
            f.accepted = !f.training && f.valid >= minimum;
            // The figures of the day are already computed, so a day with 2 valid readings under a
            // minimum of 3 still shows valid = 2 and its means, while all its readings get the
            // bit. Training days are exempt.
            if (!f.training && rules.dayMin && f.valid < rules.dayMinReadings) {
                for (std::size_t i : dayRows[d]) {
                    out.readings[i].rejected |= RULE_DAY_MIN;
                }
            }
            a.acceptedDays += f.accepted;
            a.days.push_back(f);
        }

        // Without the animal rule a single accepted day is enough.
        a.accepted = a.acceptedDays >= (rules.animalMin ? rules.animalMinDays : 1);
        if (!a.accepted && rules.animalMin) {
            // The bit also goes to readings on accepted days, whose accepted flag and valid count
            // stay as they were. Code that reads a day's accepted flag must therefore check the
            // animal's too, as the group figures by day do.
            for (std::size_t i : rows) {
                if (!out.readings[i].training) {
                    out.readings[i].rejected |= RULE_ANIMAL_MIN;
                }
            }
        }
        if (a.accepted) {
            for (std::size_t v = 0; v < SV_COUNT; ++v) {
                std::vector<double> means;
                // Averaging day means keeps a day with many readings from dominating: 120 from ten
                // readings and 130 from two give 125, not 121.7.
                for (const CDayFigures& f : a.days) {
                    if (f.accepted && f.values[v].n > 0) {
                        means.push_back(f.values[v].mean);
                    }
                }
                a.result[v] = StatOf(means);
            }
            for (const CDayFigures& f : a.days) {
                a.readings += f.accepted ? f.valid : 0;
            }
        }
        out.animals.push_back(std::move(a));
    }

    std::map<std::string, std::vector<int>> members;
    for (std::size_t i = 0; i < out.animals.size(); ++i) {
        // Indexes are taken once out.animals is complete and in its final order, which the members
        // of a group then follow.
        members[out.animals[i].group].push_back(static_cast<int>(i));
    }
    for (auto& [name, animals] : members) {
        CGroupFigures g;
        g.name = name;
        g.animals = animals;
        for (std::size_t v = 0; v < SV_COUNT; ++v) {
            std::vector<double> results;
            for (int i : animals) {
                const CAnimalFigures& a = out.animals[static_cast<std::size_t>(i)];
                // An accepted animal can still have no figure for a value; counting its default
                // mean of 0 would pull the group down.
                if (a.accepted && a.result[v].n > 0) {
                    results.push_back(a.result[v].mean);
                }
            }
            g.result[v] = StatOf(results);
        }
        // One slot per study day, even where the group has no reading; such a slot keeps n = 0.
        g.byDay.resize(out.days.size());
        for (std::size_t d = 0; d < out.days.size(); ++d) {
            for (std::size_t v = 0; v < SV_COUNT; ++v) {
                std::vector<double> means;
                for (int i : animals) {
                    const CAnimalFigures& a = out.animals[static_cast<std::size_t>(i)];
                    const CDayFigures* f = a.Day(out.days[d]);
                    const bool enters =
                        f != nullptr && (f->training || (f->accepted && a.accepted));
                    if (enters && f->values[v].n > 0) {
                        means.push_back(f->values[v].mean);
                    }
                }
                g.byDay[d][v] = StatOf(means);
            }
        }
        out.groups.push_back(std::move(g));
    }
    // "(none)" last: the named groups are what the study compares.
    std::stable_partition(out.groups.begin(), out.groups.end(),
                          [](const CGroupFigures& g) { return g.name != STUDY_NO_GROUP; });
    return out;
}
