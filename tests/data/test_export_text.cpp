// What leaves the program for R, Python and spreadsheets: dates in ISO 8601 with the full
// year, and text cells that a spreadsheet would run as formulas written so that it shows them
// as text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "csv_reader.h"
#include "data/csv_text.h"
#include "data/iso_date.h"
#include "data/session_log.h"

namespace {

// The data file's header texts of a twelve-character stamp.
std::string FileDate(const std::string& s) {
    // "261218103045" gives "26/12/18". The text must have its twelve characters, as substr throws
    // when it starts beyond the end.
    return s.substr(0, 2) + "/" + s.substr(2, 2) + "/" + s.substr(4, 2);
}
std::string FileTime(const std::string& s) {
    // The same stamp gives "10:30:45". Nothing is checked here, so a wrong digit passes on to the
    // function under test.
    return s.substr(6, 2) + ":" + s.substr(8, 2) + ":" + s.substr(10, 2);
}

TEST(IsoDate, StampsAndFileHeadersGiveFullYearDatesOrNothing) {
    // Two-digit years stand for 2000 to 2099. An empty string means that this half is refused; the
    // other half is still given.
    struct Case {
        const char* stamp;
        const char* date;
        const char* time;
    } cases[] = {
        {"261218103045", "2026-12-18", "10:30:45"},
        {"000101000000", "2000-01-01", "00:00:00"},
        {"991231235959", "2099-12-31", "23:59:59"},
        {"280229120000", "2028-02-29", "12:00:00"}, // a leap year
        {"000229120000", "2000-02-29", "12:00:00"}, // divisible by 400
        {"270229120000", "", "12:00:00"},           // 2027 has no 29 February
        {"260431120000", "", "12:00:00"},           // nor April a 31st
        {"261301103045", "", "10:30:45"},           // month 13
        {"261200103045", "", "10:30:45"},           // day 0
        {"261218240000", "2026-12-18", ""},         // hour 24
        {"261218106000", "2026-12-18", ""},         // minute 60
        {"261218103060", "2026-12-18", ""},         // second 60
        {"2612 8103045", "", "10:30:45"},           // not a digit
        {"26121810304-", "2026-12-18", ""},
    };
    for (const Case& c : cases) {
        const std::string stamp = c.stamp;
        EXPECT_EQ(IsoDateOfStamp(stamp), c.date) << stamp;
        EXPECT_EQ(IsoTimeOfStamp(stamp), c.time) << stamp;
        // The joined form needs both halves: with a valid date and hour 24 it is empty, although
        // the date alone is not.
        EXPECT_EQ(IsoDateTimeOfStamp(stamp),
                  *c.date && *c.time ? std::string(c.date) + " " + c.time : "")
            << stamp;
        // The header form is made from the same stamp, so both ways in must agree on what a valid
        // date or time is.
        EXPECT_EQ(IsoDateOfFileDate(FileDate(stamp)), c.date) << stamp;
        EXPECT_EQ(IsoTimeOfFileTime(FileTime(stamp)), c.time) << stamp;
    }
    // Texts of another length or shape are no date at all.
    for (const char* stamp : {"", "2612181030", "2612181030451"}) {
        EXPECT_EQ(IsoDateOfStamp(stamp), "") << stamp;
        EXPECT_EQ(IsoTimeOfStamp(stamp), "") << stamp;
    }
    // A missing digit, other separators, a trailing space and a four-digit year are refused, not
    // repaired.
    for (const char* text : {"", "26/12/1", "26-12-18", "26/12/18 ", "2026/12/18"}) {
        EXPECT_EQ(IsoDateOfFileDate(text), "") << text;
    }
    for (const char* text : {"10:30", "10.30.45", "10:30:45 "}) {
        EXPECT_EQ(IsoTimeOfFileTime(text), "") << text;
    }
}

TEST(CsvText, FieldsAreQuotedWhenAReaderWouldOtherwiseSplitOrTrimThem) {
    struct Case {
        const char* text;
        const char* field;
    } cases[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},                   // the separator
        {"a;b", "\"a;b\""},                   // the separator of many European spreadsheets
        {"say \"hi\"", "\"say \"\"hi\"\"\""}, // quotes doubled
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {" lead", "\" lead\""}, // readers that trim would lose it
        {"trail ", "\"trail \""},
        {" ", "\" \""},
        {"in side", "in side"}, // a space inside is no reason
        {"tab\tinside", "tab\tinside"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // A field without cause for quotes must come back unchanged, so needless quoting fails as
        // well.
        EXPECT_EQ(CsvField(c.text), c.field) << c.text;
    }
    // Cells are quoted one by one, joined with commas and ended by CR LF; y stays bare beside two
    // quoted cells.
    EXPECT_EQ(CsvRow({"a;b", " x", "y"}), "\"a;b\",\" x\",y\r\n");
    EXPECT_EQ(CsvRow({}), "\r\n");
    // A negative number stands for no value and gives an empty cell, while 0 is a value and is
    // written.
    EXPECT_EQ(CsvNumber(-1), "");
    EXPECT_EQ(CsvNumber(0), "0");
    EXPECT_EQ(CsvNumber(123), "123");
}

TEST(CsvText, TextsASpreadsheetWouldRunAreShownAsTextAndNumbersStayNumbers) {
    // An apostrophe is put before a text that starts with =, +, -, @, tab or CR, unless the whole
    // text is a plain number. So -12 stays and -1+2 does not. It is added before quoting, which
    // puts it inside the quotes, and a leading space gets quotes but no apostrophe.
    struct Case {
        const char* text;
        const char* field;
    } cases[] = {
        {"=1+1", "'=1+1"},
        {"+A1", "'+A1"},
        {"-x", "'-x"},
        {"-", "'-"},
        {"-1+2", "'-1+2"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},     // the CR asks for quotes as well
        {"=A1,B1", "\"'=A1,B1\""}, // so does the comma
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"-12", "-12"}, // plain numbers are left as numbers
        {"+3.5", "+3.5"},
        {"-.5", "-.5"},
        {"-1.2.3", "'-1.2.3"},
        {"25g", "25g"}, // only the first character counts
        {"a=b", "a=b"},
        {" =1", "\" =1\""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvField(c.text), c.field) << c.text;
    }
    // CsvRow applies the same rule to its cells, so numbers passed as text survive: -3 stays and
    // =1 becomes '=1.
    EXPECT_EQ(CsvRow({"-3", "=1", "0"}), "-3,'=1,0\r\n");
}

CSessionLog ExportLog() {
    // The one record is changed between the calls of Append: stamp and comment are replaced, and
    // the other fields keep their values.
    CSessionLog log;
    CSessionRecord r;
    r.stamp = "261218103045";
    // "+7" is a plain number as a whole and stays. "-25 g" starts like one but has a unit after
    // it, so it gets the apostrophe.
    r.animal = "+7";
    r.study = "@S1";
    r.weight = "-25 g";
    r.sexAge = "=M 8w";
    r.comment = "=HYPERLINK(\"http://x\",\"y\")";
    // These pressures are exported as they stand, 121 as "121", without the halving that the data
    // file's counts need.
    r.sbp = 121;
    r.mbp = 100;
    r.dbp = 86;
    r.rate = 600;
    r.dataFile = "A18103045.007";
    log.Append(r);
    r.stamp = "270229235959"; // no such day: the date is left empty
    r.comment = "plain \xC3\xA9";
    log.Append(r);
    r.stamp = "000101000000";
    r.comment = "\t-1";
    log.Append(r);
    return log;
}

TEST(HistoryExport, DatesAreIsoAndTheMonitorsStampHasAColumnOfItsOwn) {
    bool ok = false;
    const auto rows = ReadCsv(SessionCsv(ExportLog(), 0), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"date", "time", "animal", "study", "weight", "sex_age",
                                        "comment", "sbp", "mbp", "dbp", "pulse_rate", "error_code",
                                        "preliminary", "excluded", "data_file", "monitor_stamp"}));
    EXPECT_EQ(rows[1],
              (std::vector<std::string>{"2026-12-18", "10:30:45", "+7", "'@S1", "'-25 g", "'=M 8w",
                                        "'=HYPERLINK(\"http://x\",\"y\")", "121", "100", "86",
                                        "600", "0", "0", "0", "A18103045.007", "261218103045"}));
    EXPECT_EQ(rows[2][0], "");
    // The day does not exist, but the time is valid and is kept.
    EXPECT_EQ(rows[2][1], "23:59:59");
    // The last column holds the stamp unchanged, so a row with an empty date can still be traced.
    EXPECT_EQ(rows[2][15], "270229235959");
    EXPECT_EQ(rows[3][0], "2000-01-01");
    EXPECT_EQ(rows[3][6], "'\t-1");
}

TEST(HistoryExport, PythonsCsvAndDatetimeReadItWithoutAFormat) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not installed (Debian package python3)";
    }
    // mkstemp writes the chosen name into this array, so it must be writable.
    char csvPath[] = "/tmp/tenvra-export-XXXXXX";
    const int fd = mkstemp(csvPath);
    ASSERT_GE(fd, 0);
    // Just the unique name is needed; the file is opened again by name for writing.
    close(fd);
    const std::string outPath = std::string(csvPath) + ".out";
    { std::ofstream(csvPath, std::ios::binary) << SessionCsv(ExportLog(), 0); }
    // Python's error text goes into the same file, so that a failure below can show it.
    const int status = std::system(("python3 '" + std::string(TENVRA_READ_DATES_PY) + "' '" +
                                    csvPath + "' >'" + outPath + "' 2>&1")
                                       .c_str());
    std::stringstream out;
    // The temporary stream lives until the end of this statement, long enough for its buffer to be
    // copied.
    out << std::ifstream(outPath).rdbuf();
    // Both files are deleted before the assertion, which would leave the function on failure and
    // keep them in /tmp.
    std::remove(csvPath);
    std::remove(outPath.c_str());
    ASSERT_EQ(status, 0) << out.str();
    // The script prints "-" where the date cell is empty, and joins date and time with a T.
    EXPECT_EQ(out.str(), "2026-12-18T10:30:45|'=HYPERLINK(\"http://x\",\"y\")\n"
                         "-|plain \xC3\xA9\n"
                         "2000-01-01T00:00:00|'\t-1\n");
}

} // namespace
