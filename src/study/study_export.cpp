/*
 * Turns a study's readings and the figures computed from them into CSV text, one table by reading
 * and one by animal and day. Verdicts, day acceptance and statistics are taken from the figures as
 * they stand; this code formats them and numbers the days. Both tables number days through the
 * same function, so a study_day means the same date in each. The readings table pairs data and
 * figures by position, so both must come from the same list in the same order.
 */
#include "study/study_export.h"

#include <cstdio>
#include <map>
#include <vector>

#include "data/csv_text.h"
#include "platform/escaped_bytes.h"
#include "study/study_days.h"

namespace {

// Must follow the index order of CDayFigures::values: the day table walks that array to write its
// cells, and another order would put figures under the wrong heading.
constexpr const char* kValueNames[SV_COUNT] = {"sbp", "mbp", "dbp", "pulse_rate"};

std::string Flag(bool on) {
    return on ? "1" : "0";
}

// Three decimals: more than a figure shows, so a package recomputes nothing from rounding.
std::string Fixed3(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string LocalTime(const CStudyReading& r) {
    // The time of day of "YYYY-MM-DDThh:mm:ss+hh:mm".
    return StudyTimeText(r.utc, r.utcOffset).substr(11, 8);
}

} // namespace

// Counts calendar days, so days without readings leave gaps: with a first day of 20000, day 20003
// is number 4 even if nothing was measured between. Gives 0 when the study has no days.
int StudyDayNumber(const CStudyFigures& figures, int day) {
    return figures.days.empty() ? 0 : day - figures.days.front() + 1;
}

std::string StudyReadingsCsv(const CStudyData& data, const CStudyFigures& figures) {
    std::string out = CsvRow({"study",     "animal",      "group",     "date",
                              "time",      "pc_time",     "study_day", "day_type",
                              "sbp",       "mbp",         "dbp",       "pulse_rate",
                              "error",     "preliminary", "excluded",  "exclusion_reason",
                              "valid",     "rejected_by", "host",      "user",
                              "data_file", "id"});
    std::map<std::string, std::string> groupOf;
    for (const CAnimalFigures& a : figures.animals) {
        groupOf[a.animal] = a.group;
    }
    for (std::size_t i = 0; i < data.readings.size() && i < figures.readings.size(); ++i) {
        const CStudyReading& r = data.readings[i];
        const CReadingVerdict& v = figures.readings[i];
        // An animal absent from the figures gets a blank group. A training reading has valid 0
        // even when rejected_by is empty, so summing the valid column counts data readings only.
        out += CsvRow(
            {data.study, r.animal, groupOf[r.animal], StudyDayText(v.day), LocalTime(r),
             // Date, time and offset in one, since a lone "-05:00" is what a
             // spreadsheet takes for a formula.
             StudyTimeText(r.utc, r.utcOffset), std::to_string(StudyDayNumber(figures, v.day)),
             v.training ? "training" : "data", CsvNumber(r.values[SV_SBP]),
             CsvNumber(r.values[SV_MBP]), CsvNumber(r.values[SV_DBP]), CsvNumber(r.values[SV_RATE]),
             std::to_string(r.error), Flag(r.preliminary), Flag(r.excluded),
             r.excluded ? r.excludeReason : std::string(), Flag(v.Valid() && !v.training),
             StudyRuleNames(v.rejected), r.host, r.user, PrintableUtf8(r.dataFile), r.id});
    }
    return out;
}

std::string StudyDaysCsv(const CStudyData& data, const CStudyFigures& figures) {
    std::vector<std::string> head = {"study",        "animal",         "group", "date",
                                     "study_day",    "day_type",       "total", "valid",
                                     "day_accepted", "animal_accepted"};
    for (const char* name : kValueNames) {
        head.push_back(std::string(name) + "_n");
        head.push_back(std::string(name) + "_mean");
        head.push_back(std::string(name) + "_sd");
    }
    std::string out = CsvRow(head);
    for (const CAnimalFigures& a : figures.animals) {
        for (const CDayFigures& d : a.days) {
            std::vector<std::string> row = {data.study,
                                            a.animal,
                                            a.group,
                                            StudyDayText(d.day),
                                            std::to_string(StudyDayNumber(figures, d.day)),
                                            d.training ? "training" : "data",
                                            std::to_string(d.total),
                                            std::to_string(d.valid),
                                            Flag(d.accepted),
                                            Flag(a.accepted)};
            for (const CStudyStat& s : d.values) {
                row.push_back(std::to_string(s.n));
                // A blank cell keeps a missing figure from reading as zero: n = 0 leaves mean and
                // SD empty, n = 1 gives a mean but no SD.
                row.push_back(s.n > 0 ? Fixed3(s.mean) : "");
                row.push_back(s.n > 1 ? Fixed3(s.sd) : "");
            }
            out += CsvRow(row);
        }
    }
    return out;
}
