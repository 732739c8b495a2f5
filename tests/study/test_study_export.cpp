/*
 * Exports a small study as two CSV texts, one row per reading and one row per animal and day, and
 * reads both back with a CSV parser to compare the fields. The readings first go through
 * ComputeStudyFigures, and both exports take the same data and figures, so the verdicts in one
 * must fit the counts in the other. The fields are looked up by column name, but the rows by
 * position, so the expectations depend on the order in which the readings are added.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv_reader.h"
#include "study/study_export.h"

namespace {

// 2026-12-01 00:00 UTC.
constexpr std::int64_t kFirst = 1796083200;

// The hour is in UTC while the offset is -05:00: the default 9 gives 04:00:05 on the PC's clock.
// The values are set even for an sbp of -1, which the export then shows as an empty field.
CStudyReading Reading(const std::string& animal, int day, int sbp, int hour = 9) {
    CStudyReading r;
    r.id = animal + "-" + std::to_string(day) + "-" + std::to_string(sbp);
    r.animal = animal;
    r.utc = kFirst + day * 86400LL + hour * 3600 + 5;
    r.utcOffset = -5 * 3600;
    r.values = {sbp, sbp - 20, sbp - 30, 600};
    r.host = "bench-pc";
    r.user = "lab";
    r.dataFile = "A12010905.001";
    return r;
}

TEST(StudyExport, BothFilesReadBackAsTheFiguresSay) {
    CStudyData data;
    data.study = "S-7, \"pilot\"";
    // Eight readings per animal and day are just enough for the default day minimum. The two
    // animals alternate, so row 1 is the first of \"Maus ä\" and row 2 the first of \"2\"; these
    // 16 fill rows 1 to 16 below the header.
    for (int i = 0; i < 8; ++i) {
        data.readings.push_back(Reading("Maus ä", 0, 120 + i % 3));
        data.readings.push_back(
            Reading("2", 1, 130 + i % 2, 20)); // 20:00 at -05:00 is 01:00 UTC next day
    }
    // Becomes row 17: it breaks two rules at once, the exclusion and the upper range limit, and
    // both must be named.
    data.readings.push_back(Reading("2", 1, 300));
    data.readings.back().excluded = true;
    data.readings.back().excludeReason = "tail slipped, cuff moved";
    data.readings.push_back(Reading("2", 2, -1));
    data.readings.back().error = 16;
    CStudyDesign design;
    design.groups["2"] = "treated 10 mg/kg";
    // Each animal has a single accepted day here. Under the default minimum of three, both animals
    // would be refused and animal-min would join the rejections.
    design.rules.animalMinDays = 1;
    const CStudyFigures figures = ComputeStudyFigures(data.readings, design);

    bool ok = false;
    const auto rows = ReadCsv(StudyReadingsCsv(data, figures), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(rows.size(), data.readings.size() + 1);
    const std::vector<std::string>& head = rows[0];
    // A name the header lacks gives head.size(), one past the last field, so only names that exist
    // may be asked for.
    const auto col = [&](const char* name) {
        return static_cast<std::size_t>(std::find(head.begin(), head.end(), name) - head.begin());
    };
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), head.size());
    }
    EXPECT_EQ(rows[1][col("study")], "S-7, \"pilot\"");
    EXPECT_EQ(rows[1][col("animal")], "Maus ä");
    EXPECT_EQ(rows[1][col("group")], "(none)");
    EXPECT_EQ(rows[1][col("date")], "2026-12-01");
    EXPECT_EQ(rows[1][col("time")], "04:00:05");
    EXPECT_EQ(rows[1][col("pc_time")], "2026-12-01T04:00:05-05:00");
    EXPECT_EQ(rows[1][col("valid")], "1");
    EXPECT_EQ(rows[1][col("rejected_by")], "");
    EXPECT_EQ(rows[2][col("date")], "2026-12-02"); // the PC's calendar day, not UTC's
    EXPECT_EQ(rows[2][col("time")], "15:00:05");
    // Study days count from 1, so the second calendar day is 2.
    EXPECT_EQ(rows[2][col("study_day")], "2");
    const auto& excluded = rows[17];
    EXPECT_EQ(excluded[col("excluded")], "1");
    EXPECT_EQ(excluded[col("exclusion_reason")], "tail slipped, cuff moved");
    // No day-min here, because the other eight readings keep the day accepted.
    EXPECT_EQ(excluded[col("rejected_by")], "excluded;range");
    EXPECT_EQ(excluded[col("valid")], "0");
    const auto& error = rows[18];
    EXPECT_EQ(error[col("sbp")], "");
    EXPECT_EQ(error[col("error")], "16");
    // The only reading of its day is not valid, so the day misses its minimum too. The animal
    // still has one accepted day, which is enough here.
    EXPECT_EQ(error[col("rejected_by")], "no-value;error;day-min");
    EXPECT_EQ(error[col("group")], "treated 10 mg/kg");

    const auto days = ReadCsv(StudyDaysCsv(data, figures), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(days.size(), 4u); // "2" on two days, "Maus ä" on one
    const auto& dh = days[0];
    const auto dcol = [&](const char* name) {
        return static_cast<std::size_t>(std::find(dh.begin(), dh.end(), name) - dh.begin());
    };
    EXPECT_EQ(days[1][dcol("animal")], "2");
    EXPECT_EQ(days[1][dcol("date")], "2026-12-02");
    // The total counts the excluded reading, 8 + 1 = 9, while valid leaves it out.
    EXPECT_EQ(days[1][dcol("total")], "9");
    EXPECT_EQ(days[1][dcol("valid")], "8");
    EXPECT_EQ(days[1][dcol("day_accepted")], "1");
    EXPECT_EQ(days[1][dcol("animal_accepted")], "1");
    EXPECT_EQ(days[1][dcol("sbp_n")], "8");
    EXPECT_EQ(days[1][dcol("sbp_mean")], "130.500");
    EXPECT_EQ(days[1][dcol("sbp_sd")], "0.535"); // 0.5345 of 4 x 130 and 4 x 131
    EXPECT_EQ(days[2][dcol("date")], "2026-12-03");
    // A day without a valid reading has an empty mean, not a 0 that could be taken for a
    // measurement.
    EXPECT_EQ(days[2][dcol("sbp_mean")], "");
    EXPECT_EQ(days[3][dcol("animal")], "Maus ä");
    EXPECT_EQ(days[3][dcol("pulse_rate_mean")], "600.000");
    // Eight equal rates have a real spread of zero, which is written out and not left empty.
    EXPECT_EQ(days[3][dcol("pulse_rate_sd")], "0.000");
}

} // namespace
