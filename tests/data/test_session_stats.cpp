/*
 * Feeds short hand-written histories through the session log and checks the figures that come out
 * as text. MakeLog turns compact rows into a CSessionLog, CurrentSetStats reduces its latest set
 * to counts and values, and StatsTable or StatsTsv render those; SessionCsv works from the log
 * itself. Expectations are mostly on displayed strings, so rounding and the --- placeholder are
 * checked along with the arithmetic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/session_stats.h"

namespace {

// One history row: animal, SBP (the other values follow from it), error, excluded.
struct CRow {
    const char* animal;
    int sbp;
    int error = 0;
    bool excluded = false;
    bool newSetBefore = false;
};

// The other values hang on SBP by fixed offsets, so 120 gives MBP 100 and DBP 90; a test can
// therefore predict the other table rows from the SBP alone.
CSessionLog MakeLog(const std::vector<CRow>& rows) {
    CSessionLog log;
    for (const CRow& row : rows) {
        // The set has to be started before the append, so that this row becomes the first of the
        // new set and not the last of the old one.
        if (row.newSetBefore) {
            log.StartNewSet();
        }
        CSessionRecord r;
        r.animal = row.animal;
        r.sbp = row.sbp;
        r.mbp = row.sbp - 20;
        r.dbp = row.sbp < 0 ? SESSION_NOT_SHOWN : row.sbp - 30;
        r.rate = 600;
        r.error = row.error;
        r.excluded = row.excluded;
        log.Append(r);
    }
    return log;
}

struct CCase {
    const char* name;
    std::vector<CRow> rows;
    // The number of leading rows asked to count as preliminary; prelim below is how many the set
    // really had.
    int preliminary;
    std::size_t firstRow;
    int kept, prelim, excluded, errors;
    std::vector<std::string> sbpRow; // n, mean, SD, min, max as shown
};

TEST(SessionStats, TableOfHistories) {
    // The SD divides by n - 1: 120 and 124 lie 2 either side of 122, so it is the root of 8 / 1,
    // shown as 2.8. A row is counted once: with K = 3 the leading 200 row with error 16 is
    // preliminary, and errors stays 0.
    const CCase cases[] = {
        {"empty", {}, 0, 0, 0, 0, 0, 0, {"SBP", "0", "---", "---", "---", "---"}},
        {"one row has no SD", {{"1", 120}}, 0, 0, 1, 0, 0, 0,
         {"SBP", "1", "120.0", "---", "120", "120"}},
        {"sample SD of two", {{"1", 120}, {"1", 124}}, 0, 0, 2, 0, 0, 0,
         {"SBP", "2", "122.0", "2.8", "120", "124"}},
        {"errors counted apart",
         {{"1", 110}, {"1", 999, 16}, {"1", 130}, {"1", 999, 3}},
         0, 0, 2, 0, 0, 2, {"SBP", "2", "120.0", "14.1", "110", "130"}},
        {"first K preliminary, errors among them",
         {{"1", 200, 16}, {"1", 190}, {"1", 180}, {"1", 120}, {"1", 122}, {"1", 124}},
         3, 0, 3, 3, 0, 0, {"SBP", "3", "122.0", "2.0", "120", "124"}},
        {"excluded rows left out",
         {{"1", 120}, {"1", 160, 0, true}, {"1", 124}},
         0, 0, 2, 0, 1, 0, {"SBP", "2", "122.0", "2.8", "120", "124"}},
        {"a new animal number starts a set",
         {{"1", 150}, {"1", 150}, {"2", 100}, {"2", 104}, {"2", 108}},
         1, 2, 2, 1, 0, 0, {"SBP", "2", "106.0", "2.8", "104", "108"}},
        {"New set with the same animal",
         {{"1", 150}, {"1", 150}, {"1", 100, 0, false, true}},
         0, 2, 1, 0, 0, 0, {"SBP", "1", "100.0", "---", "100", "100"}},
        {"only errors: no figures", {{"1", 120, 16}, {"1", 120, 16}}, 0, 0, 0, 0, 0, 2,
         {"SBP", "0", "---", "---", "---", "---"}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CSessionLog log = MakeLog(c.rows);
        const CSetStats s = CurrentSetStats(log, c.preliminary);
        EXPECT_EQ(s.firstRow, c.firstRow);
        // Errors, preliminary and excluded rows are included here: five rows with the set starting
        // at index 2 give 3.
        EXPECT_EQ(s.rows, c.rows.size() - c.firstRow);
        EXPECT_EQ(s.kept, c.kept);
        EXPECT_EQ(s.preliminary, c.prelim);
        EXPECT_EQ(s.excluded, c.excluded);
        EXPECT_EQ(s.errors, c.errors);
        const auto table = StatsTable(s);
        ASSERT_EQ(table.size(), 5u);
        EXPECT_EQ(table[1], c.sbpRow);
        for (const auto& row : table) {
            for (const auto& cell : row) {
                // A mean of no values or an SD of one divides zero by zero, which must never reach
                // the text.
                EXPECT_EQ(cell.find("nan"), std::string::npos);
            }
        }
    }
}

TEST(SessionStats, AValueARowDoesNotShowIsLeftOutOfThatValueOnly) {
    // DBP switched off for the second row: DBP has one value, SBP two.
    CSessionLog log = MakeLog({{"1", 120}, {"1", 124}});
    CSessionRecord r = log.Record(1);
    CSessionLog mixed;
    mixed.Append(log.Record(0));
    r.dbp = SESSION_NOT_SHOWN;
    mixed.Append(r);
    const auto table = StatsTable(CurrentSetStats(mixed, 0));
    EXPECT_EQ(table[1][1], "2");
    EXPECT_EQ(table[3], (std::vector<std::string>{"DBP", "1", "90.0", "---", "90", "90"}));
    EXPECT_EQ(table[4], (std::vector<std::string>{"Pulse rate", "2", "600.0", "0.0", "600", "600"}));
    // The 47 characters are the heading line (19), the SBP line (24) and the start of the MBP line
    // (4).
    EXPECT_EQ(StatsTsv(CurrentSetStats(mixed, 0)).substr(0, 47),
              "\tn\tMean\tSD\tMin\tMax\nSBP\t2\t122.0\t2.8\t120\t124\nMBP\t");
}

TEST(SessionStats, PreliminaryAndSetsInTheExport) {
    CSessionLog log = MakeLog({{"1", 150}, {"1", 120}, {"2", 100}, {"2", 104, 0, true}});
    // The preliminary count restarts with each set, so K = 1 marks both the 150 row and the 100
    // row.
    const std::string csv = SessionCsv(log, 1);
    // preliminary, excluded: the first row of each set, and the excluded one.
    EXPECT_NE(csv.find(",600,0,1,0,,\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",600,0,0,1,,\r\n"), std::string::npos) << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);
}

} // namespace
