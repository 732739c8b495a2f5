/*
 * Checks the naming of data files: DataFileName cuts eight characters from the twelve-character
 * stamp and adds a three-character animal suffix, and NumberedName changes a finished path.
 * Characters that could form a path must come out as underscores.
 */
#include <gtest/gtest.h>

#include "data/file_names.h"

namespace {

TEST(FileNames, StemFollowsTheFilenameTypeAndTimerMode) {
    // Stamp 06-12-15 10:30:45, animal 7.
    struct Case {
        int type;
        bool timerMode;
        const char* name;
    } cases[] = {
        {FILENAME_MMDDHHMM, false, "A12151030.007"}, {FILENAME_DDHHMMSS, false, "A15103045.007"},
        {FILENAME_FREE, false, "A12151030.007"},     {FILENAME_MMDDHHMM, true, "A15103045.007"},
        {FILENAME_FREE, true, "A15103045.007"},
    };
    // Timer mode overrides the type: MMDDHHMM normally takes characters 2..9, "12151030", but with
    // the timer on it takes 4..11, "15103045".
    for (const Case& c : cases) {
        EXPECT_EQ(DataFileName("061215103045", "7", c.type, c.timerMode), c.name)
            << c.type << " " << c.timerMode;
    }
}

TEST(FileNames, AnimalSuffixIsThreeLettersOrDigits) {
    struct Case {
        const char* number;
        const char* suffix;
    } cases[] = {
        {"", "000"},     {"12", "012"},       {"ABCD", "BCD"}, {"  12 \t", "012"},
        {"../x", "__x"}, {"a/b", "a_b"},      {"7 8", "7_8"},  {"\xC3\xA9", "0__"},
        {".", "00_"},    {"12345678", "678"},
    };
    // Outer blanks are dropped, then the last three bytes count, zero-padded on the left: "../x"
    // keeps "./x" and gives "__x".
    for (const Case& c : cases) {
        EXPECT_EQ(AnimalSuffix(c.number), c.suffix) << c.number;
    }
}

TEST(FileNames, StampsFromTheMonitorCannotNameAFolder) {
    // Characters 4..11 of "06/1/.103045" are "/.103045".
    EXPECT_EQ(DataFileName("06/1/.103045", "1", FILENAME_DDHHMMSS, false), "A__103045.001");
    // Only "12" is left after the year, so six underscores keep the stem's length.
    EXPECT_EQ(DataFileName("0612", "1", FILENAME_MMDDHHMM, false), "A12______.001");
    EXPECT_EQ(StampDate("061215103045"), "06/12/15");
    EXPECT_EQ(StampTime("061215103045"), "10:30:45");
    EXPECT_EQ(StampTime("0612151030"), "10:30:??");
}

TEST(FileNames, NumberedNamesGoBeforeTheExtension) {
    EXPECT_EQ(NumberedName("/d/A15103045.007", 1), "/d/A15103045.007");
    EXPECT_EQ(NumberedName("/d/A15103045.007", 2), "/d/A15103045-2.007");
    EXPECT_EQ(NumberedName("/d/A15103045.007", 13), "/d/A15103045-13.007");
    // This dot belongs to the folder, not to an extension.
    EXPECT_EQ(NumberedName("/d.x/name", 3), "/d.x/name-3");
}

} // namespace
