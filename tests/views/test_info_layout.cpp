// The information pane's texts per layout, result and update, as the pane would write them.
#include <gtest/gtest.h>

#include <string>

#include "views/info_layout.h"

namespace {

// "line:label=value" per text in order, "*" after a highlighted text, "m"/"s" before a
// medium or small one.
std::string Describe(const std::vector<CInfoText>& texts) {
    // The string is built text by text in vector order, so a case in this file also fails when the
    // right texts come back in the wrong order.
    std::string out;
    for (const CInfoText& t : texts) {
        if (!out.empty()) {
            out += ' ';
        }
        out += std::to_string(t.line);
        out += t.value ? '=' : ':';
        out += t.font == CInfoFont::Medium ? "m" : t.font == CInfoFont::Small ? "s" : "";
        // The brackets make padding visible: "[512 ]" ends in a blank, and losing that blank would
        // otherwise be hard to see in a failure message.
        out += '[' + t.text + ']';
        out += t.highlight ? "*" : "";
    }
    return out;
}

// resultError keeps its default here, which the plain cases below rely on as "no error". Each
// error case then changes that one field on a copy.
CInfoValues Good() {
    CInfoValues v;
    v.resultRate = 512;
    v.resultSbp = 121;
    v.resultMbp = 102;
    v.resultDbp = 86;
    v.resultTime = "06/12/15 10:30:45";
    v.dbpShown = true;
    v.pressure = 143;
    v.heaterPresent = true;
    v.temperature = 36.5f;
    v.belowSetPoint = false;
    v.sense = 7;
    return v;
}

const char* const kTempSense = "4:m[temp] 4=m[36.5] 5:m[sense] 5=m[7]";

} // namespace

TEST(InfoLayout, LayoutByMonitorState) {
    // Starting at true makes the first EXPECT_FALSE prove that the call writes the flag instead of
    // leaving it alone.
    bool cleared = true;
    EXPECT_EQ(InfoLayoutFor(-1, &cleared), CInfoLayoutKind::NoDevice);
    EXPECT_FALSE(cleared);
    EXPECT_EQ(InfoLayoutFor(2, &cleared), CInfoLayoutKind::View);
    EXPECT_FALSE(cleared);
    EXPECT_EQ(InfoLayoutFor(4), CInfoLayoutKind::Recording);
    EXPECT_EQ(InfoLayoutFor(5), CInfoLayoutKind::Result);
    // These states have no layout of their own, so they fall back to View and set the flag. State
    // 2 gives View as well but clears it, so the flag is what tells the two apart.
    for (int state : {0, 1, 3, 6, 12, 99}) { // 0: the monitor did not answer
        EXPECT_EQ(InfoLayoutFor(state, &cleared), CInfoLayoutKind::View) << state;
        EXPECT_TRUE(cleared) << state;
    }
}

TEST(InfoLayout, TextsPerLayoutAndResult) {
    struct Case {
        const char* name;
        CInfoLayoutKind kind;
        CInfoValues values;
        std::string expected;
    };
    CInfoValues error17 = Good();
    error17.resultError = 17;
    CInfoValues error3 = Good();
    error3.resultError = 3;
    CInfoValues noDbp = Good();
    noDbp.dbpShown = false;
    // The flag alone decides the highlight in these layouts: the temperature stays at 36.5 and
    // just the "*" after it changes.
    CInfoValues cold = Good();
    cold.belowSetPoint = true;
    CInfoValues noHeater = Good();
    noHeater.heaterPresent = false;
    // The placeholders are three dashes without padding, unlike real values, which fill four
    // places: 86 becomes "86  ".
    const std::string blanks = "1:[SBP] 1=[---] 2:[MBP] 2=[---] 3:[DBP] 3=[---] ";
    const Case cases[] = {
        {"no device: rate 0, no result values, temperature never highlighted", CInfoLayoutKind::NoDevice,
         cold, "0:[HR] 0=[0   ]* " + blanks + kTempSense},
        {"no device without a heater", CInfoLayoutKind::NoDevice, noHeater,
         "0:[HR] 0=[0   ]* " + blanks + "4:m[temp] 4=m[----]* 5:m[sense] 5=m[7]"},
        {"view", CInfoLayoutKind::View, Good(), "0:[HR] 0=[512 ]* " + blanks + kTempSense},
        {"view below the set point", CInfoLayoutKind::View, cold,
         "0:[HR] 0=[512 ]* " + blanks + "4:m[temp] 4=m[36.5]* 5:m[sense] 5=m[7]"},
        {"view after error 17", CInfoLayoutKind::View, error17,
         "0:[Hi       ] " + blanks + kTempSense},
        {"recording", CInfoLayoutKind::Recording, Good(),
         std::string("0:[HR] 0=[512 ]* 1:m[press] 1=m[143 ] ") + kTempSense},
        {"result", CInfoLayoutKind::Result, Good(),
         std::string("0:[HR] 0=[512 ]* 1:[SBP] 1=[121 ] 2:[MBP] 2=[102 ] 3:[DBP] 3=[86  ] ") +
             kTempSense + " 6:s[06/12/15 10:30:45]"},
        {"result with error 17", CInfoLayoutKind::Result, error17,
         "0:[Hi       ] " + blanks + kTempSense + " 6:s[06/12/15 10:30:45]"},
        {"result with error 3", CInfoLayoutKind::Result, error3,
         "0:[Err3   ] " + blanks + kTempSense + " 6:s[06/12/15 10:30:45]"},
        {"result with the DBP switch off", CInfoLayoutKind::Result, noDbp,
         std::string("0:[HR] 0=[512 ]* 1:[SBP] 1=[121 ] 2:[MBP] 2=[---] 3:[DBP] 3=[---] ") +
             kTempSense + " 6:s[06/12/15 10:30:45]"},
    };
    // The case name is printed on failure, because the two strings alone do not say which layout
    // and result were being checked.
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(InfoLayout(c.kind, c.values)), c.expected) << c.name;
    }
}

TEST(InfoLayout, ErrorTexts) {
    // Codes 16, 17 and 5 give a word padded to nine characters. Others give "Err", the number and
    // three blanks, so the length varies: seven characters for 3, nine for 255.
    EXPECT_EQ(InfoErrorText(16), "Lo       ");
    EXPECT_EQ(InfoErrorText(17), "Hi       ");
    EXPECT_EQ(InfoErrorText(5), "Air      ");
    EXPECT_EQ(InfoErrorText(3), "Err3   ");
    EXPECT_EQ(InfoErrorText(255), "Err255   ");
}

TEST(InfoLayout, SingleLineUpdates) {
    // The rate line shows "ERR" only while recording with an error reported.
    EXPECT_EQ(Describe(InfoPulseRateTexts(480, 4, 2)), "0:[ERR      ]");
    EXPECT_EQ(Describe(InfoPulseRateTexts(480, 2, 2)), "0:[HR] 0=[480 ]*");
    EXPECT_EQ(Describe(InfoPulseRateTexts(480, 4, 0)), "0:[HR] 0=[480 ]*");
    // A negative rate is written as a plain number in the same four places, not replaced by a
    // placeholder.
    EXPECT_EQ(Describe(InfoPulseRateTexts(-1, 2, 0)), "0:[HR] 0=[-1  ]*");
    EXPECT_EQ(Describe(InfoPressureTexts(80)), "1:m[press] 1=m[80  ]");
    // The sense value is not padded: 15 stays two characters, where a pressure of 80 is filled up
    // to four.
    EXPECT_EQ(Describe(InfoSenseTexts(15)), "5:m[sense] 5=m[15]");
    // The update highlights by the record's flag, not by the set point.
    EXPECT_EQ(Describe(InfoTemperatureTexts(true, 35.0f, true)), "4:m[temp] 4=m[35.0]*");
    EXPECT_EQ(Describe(InfoTemperatureTexts(true, 35.0f, false)), "4:m[temp] 4=m[35.0]");
    // A missing heater highlights the dashes even though the flag passed is false, and the 35.0
    // passed with it is not shown.
    EXPECT_EQ(Describe(InfoTemperatureTexts(false, 35.0f, false)), "4:m[temp] 4=m[----]*");
}
