/*
 * Checks the timer table dialog and the functions that turn its cells into seconds and back. The
 * first tests call the formatting, parsing and column functions directly; the later ones open the
 * dialog through a fixture that queues an action, runs the dialog modally and then keeps the table
 * it hands back. File choices and messages go through a scripted prompt shared by the schedule and
 * the dialog, so a test queues its path before opening the dialog and reads the recorded messages
 * afterwards. Values are in seconds, where a negative one is the repeat period and zero ends the
 * list.
 */
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include "../support/dialog_test.h"
#include "platform/wall_clock.h"
#include "timer/timer_mode_dlg.h"

namespace fs = std::filesystem;

namespace {

// Builds a full table from its first entries. The rest stay zero, so an equality check against it
// also proves that the later rows are empty. More values than the table has room for would be
// written past its end.
TimerList List(std::initializer_list<std::int32_t> values) {
    TimerList l{};
    std::copy(values.begin(), values.end(), l.begin());
    return l;
}

// The row counts from 0 at the top of the visible part, not of the table: once the dialog is
// scrolled, the same row reaches another entry. The control ids of a column have to be consecutive
// for the sum to work.
QLineEdit* Interval(QDialog& d, int row) {
    return Ctl<QLineEdit>(d, IDC_TM_INTERVAL + row);
}

QLineEdit* Time(QDialog& d, int row) {
    return Ctl<QLineEdit>(d, IDC_TM_TIME + row);
}

// Types into a cell over what it shows, then leaves it, as the user tabbing on would.
void Enter(QLineEdit* cell, const char* text) {
    // With the old text selected, the first key replaces it. An empty text sends no keys at all
    // and would leave the old value standing, hence the Backspace for that case.
    cell->selectAll();
    if (*text == '\0') {
        QTest::keyClick(cell, Qt::Key_Backspace);
    } else {
        QTest::keyClicks(cell, text);
    }
    // The event is delivered directly, without a real focus change, and sendEvent returns after it
    // is handled. A test can therefore read the recomputed cells on its next line.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(cell, &out);
}

// Gives a test its own temporary folder, prompt and schedule, and a way to run the dialog over
// them. Nothing carries over between tests, but a loop of cases within one test shares the
// schedule and the prompt's record, so such loops set or clear them as they need.
class TimerModeDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and tmpl
        // holds the real folder name only after the call.
        std::string tmpl = (fs::temp_directory_path() / "tenvra-tmdlg-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_root = tmpl + "/";
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Runs the dialog over the schedule; act works it, then ok or Cancel is pressed.
    int RunTable(std::function<void(QDialog&)> act, bool ok = true) {
        CTimerModeDlg dlg(m_prompt, m_schedule);
        // Has to be queued before RunModal, which does not return until a button closes the
        // dialog. The button is pressed after act, so what act typed is already in the table by
        // then.
        WhenModal([act, ok](QDialog& d) {
            act(d);
            Ctl<QPushButton>(d, ok ? IDOK : IDCANCEL)->click();
        });
        int result = dlg.RunModal();
        // Taken after Cancel as well as OK, and while the dialog object still exists; tests
        // compare this copy once RunTable has returned.
        m_values = dlg.GetTimerValues();
        return result;
    }

    std::string m_root;
    // The schedule is constructed from the clock and the prompt, and members are initialised in
    // the order they are declared, so these two must stay above it.
    CManualClock m_clock{0};
    CExecPrompt m_prompt;
    CTimerSchedule m_schedule{m_clock, m_prompt};
    TimerList m_values{};
};

} // namespace

// The interval column keeps the sign and leaves out the hours below 3600 seconds; the time column
// has three fields for a nonzero value and marks a negative one with a star. Hours are not cut at
// a day: 90061 is 25 * 3600 + 60 + 1. The magnitude of INT32_MIN is one more than a 32-bit integer
// can hold, so negating it in that type would overflow.
TEST(TimerCells, TextsOfBothColumns) {
    const struct {
        std::int32_t v;
        const char* interval;
        const char* time;
    } cases[] = {
        {330, "05:30", "00:05:30"},
        {90, "01:30", "00:01:30"},
        {5400, "01:30:00", "01:30:00"},
        {-600, "-10:00", "00:10:00*"},
        {3599, "59:59", "00:59:59"},
        {3600, "01:00:00", "01:00:00"},
        {-3600, "-01:00:00", "01:00:00*"},
        {90061, "25:01:01", "25:01:01"},
        {0, "", ""},
        {INT32_MAX, "596523:14:07", "596523:14:07"},
        {INT32_MIN, "-596523:14:08", "596523:14:08*"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntervalText(c.v), c.interval) << c.v;
        EXPECT_EQ(TimeText(c.v), c.time) << c.v;
    }
}

// A minus sign anywhere negates the whole value, so "5:-30" is -(5 * 60 + 30) = -330. A letter
// between digits separates fields as a colon does, a fourth field is ignored, a newline ends the
// text, and a number too large stops at INT32_MAX. Fields may exceed 59: "90:00" is 5400.
TEST(TimerCells, IntervalParser) {
    const struct {
        const char* text;
        std::int32_t seconds;
    } cases[] = {
        {"5:30", 330},
        {"90", 90},
        {"90:00", 5400},
        {"-10:00", -600},
        {"", 0},
        {"0", 0},
        {"  7 \t", 7},
        {"abc", 0},
        {"5m30", 330},
        {"1:2:3", 3723},
        {"5:-30", -330},
        {"10-", -10},
        {"01:00:00", 3600},
        {"-01:30:00", -5400},
        {"1:2:3:4", 3723},
        {"25:01:01", 90061},
        {"99999999999", INT32_MAX},
        {"99999999999:00", INT32_MAX},
        {"3\nrest", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseIntervalCell(c.text), c.seconds) << c.text;
    }
}

// Here the star makes the value negative and a minus sign is ignored, the reverse of the interval
// column. Reading ends at the star, so "2*:00" is -2 and not -120. A trailing colon still opens a
// field: "10:" is ten minutes, 600. Fields are not limited to 59: "99:99:99" is 356400 + 5940 + 99
// = 362439.
TEST(TimerCells, TimeParser) {
    const struct {
        const char* text;
        std::int32_t seconds;
    } cases[] = {
        {"1:00:00*", -3600},  {"00:10:00", 600},   {"10", 10},         {"1:30", 90},
        {"", 0},              {"abc", 0},          {"*", 0},           {"99:99:99", 362439},
        {"1:2:3:4", 3723},    {"-5:00", 300},      {"10:", 600},       {"2*:00", -2},
        {"99999999999:00:00", INT32_MAX},          {"1:00:00*junk", -3600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseTimeCell(c.text), c.seconds) << c.text;
    }
}

TEST(TimerCells, ColumnsRecomputeEachOther) {
    TimerList times{};
    // Times are running sums. The negative interval adds its size and carries the sign, 1200 + 600
    // giving -1800, and ends the list, so the 30 further down is dropped.
    TimesFromIntervals(List({600, 600, -600, 0, 30}), times);
    EXPECT_EQ(times, List({600, 1200, -1800}));
    TimerList intervals{};
    // The way back takes differences: the repeat is -(3600 - 1200) = -2400.
    IntervalsFromTimes(List({600, 1200, -3600}), intervals);
    EXPECT_EQ(intervals, List({600, 600, -2400}));
    // A time earlier than the one before it becomes a repeat, since 900 - 1200 is -300.
    IntervalsFromTimes(List({600, 1200, 900}), intervals);
    EXPECT_EQ(intervals, List({600, 600, -300}));
    // A zero time ends the list and the 1800 after it is lost. The output still holds three
    // entries from the previous call, so this also proves that old rows are cleared.
    IntervalsFromTimes(List({600, 0, 1800}), intervals);
    EXPECT_EQ(intervals, List({600}));
    // Sums beyond 32 bits saturate instead of wrapping round.
    TimesFromIntervals(List({INT32_MAX, INT32_MAX, 5}), times);
    EXPECT_EQ(times, List({INT32_MAX, INT32_MAX, INT32_MAX}));
}

// The times follow the running sum: 5400, then 5730 (01:35:30), then 5820, and the repeat of 600
// ends at 6420, shown as 01:47:00*.
TEST_F(TimerModeDlgTest, TypedIntervalsAndTimesRecomputeTheOtherColumn) {
    ASSERT_EQ(RunTable([](QDialog& d) {
                  EXPECT_EQ(d.windowTitle(), "TimerMode");
                  Enter(Interval(d, 0), "90:00");
                  EXPECT_EQ(Interval(d, 0)->text(), "01:30:00");
                  EXPECT_EQ(Time(d, 0)->text(), "01:30:00");
                  Enter(Interval(d, 1), "5:30");
                  EXPECT_EQ(Interval(d, 1)->text(), "05:30");
                  EXPECT_EQ(Time(d, 1)->text(), "01:35:30");
                  Enter(Interval(d, 2), "90");
                  EXPECT_EQ(Interval(d, 2)->text(), "01:30");
                  Enter(Interval(d, 3), "-10:00");
                  EXPECT_EQ(Time(d, 3)->text(), "01:47:00*");
              }),
              IDOK);
    EXPECT_EQ(m_values, List({5400, 330, 90, -600}));
    // The dialog hands the table back; the caller, not the dialog, replaces the schedule.
    EXPECT_TRUE(m_schedule.Intervals().empty());
}

TEST_F(TimerModeDlgTest, TimesMakeRepeatsAndClearedTimesEndTheSchedule) {
    // The starting times are 600, 1200 and 1800. Typing 1:00:00* in the third row gives -(3600 -
    // 1200) = -2400, while 00:15:00 lies before 1200 and gives 900 - 1200 = -300. Clearing the
    // second row drops the third as well.
    const struct {
        int row;
        const char* typed;
        TimerList values;
        const char* intervalShown;
    } cases[] = {
        {2, "1:00:00*", List({600, 600, -2400}), "-40:00"},
        {2, "00:15:00", List({600, 600, -300}), "-05:00"},
        {1, "", List({600}), ""},
    };
    for (const auto& c : cases) {
        m_schedule.SetList(List({600, 600, 600}));
        ASSERT_EQ(RunTable([&c](QDialog& d) {
                      EXPECT_EQ(Time(d, 2)->text(), "00:30:00");
                      Enter(Time(d, c.row), c.typed);
                      EXPECT_EQ(Interval(d, c.row)->text(), c.intervalShown);
                  }),
                  IDOK)
            << c.typed;
        EXPECT_EQ(m_values, c.values) << c.typed;
    }
    // m_values still holds the table of the last case, so this check depends on the order of the
    // cases above.
    m_schedule.SetList(m_values);
    EXPECT_EQ(m_schedule.Intervals(), (std::vector<std::int32_t>{600}));
}

TEST_F(TimerModeDlgTest, EmptyOrZeroIntervalAndMerelyLeavingACellChangeNothing) {
    m_schedule.SetList(List({5400, 60}));
    ASSERT_EQ(RunTable([](QDialog& d) {
                  // Leaving a cell untouched changes nothing.
                  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
                  QApplication::sendEvent(Interval(d, 0), &out);
                  // The three texts parse to 0, which would end the schedule if it were stored.
                  // The interval column keeps the old 60 instead, so the time stays at 5400 + 60 =
                  // 5460, or 01:31:00; clearing a time cell, by contrast, does end the schedule.
                  Enter(Interval(d, 1), "");
                  Enter(Interval(d, 1), "0");
                  Enter(Interval(d, 1), "abc");
                  EXPECT_EQ(Time(d, 1)->text(), "01:31:00");
              }),
              IDOK);
    EXPECT_EQ(m_values, List({5400, 60}));
}

TEST_F(TimerModeDlgTest, ScrollingShowsRowsUpToOneHundred) {
    TimerList many{};
    for (int i = 0; i < TIMER_LIST_SIZE; ++i) {
        // Entry i holds i + 1 seconds, so a cell's value tells which table row it shows: row 100
        // reads 01:40.
        many[i] = i + 1;
    }
    m_schedule.SetList(many);
    ASSERT_EQ(RunTable([](QDialog& d) {
                  auto* bar = Ctl<QScrollBar>(d, IDC_TM_SCROLL);
                  bar->triggerAction(QAbstractSlider::SliderToMaximum);
                  EXPECT_EQ(Ctl<QLabel>(d, IDC_TM_ROW_LABEL)->text(), "81");
                  EXPECT_EQ(Ctl<QLabel>(d, IDC_TM_ROW_LABEL + 19)->text(), "100");
                  EXPECT_EQ(Interval(d, 19)->text(), "01:40");
                  bar->triggerAction(QAbstractSlider::SliderToMinimum);
                  EXPECT_EQ(Ctl<QLabel>(d, IDC_TM_ROW_LABEL)->text(), "1");
                  // A full page down from 75 would pass the end, so the bar stops at 80, the last
                  // position at which 20 rows still fit. Positions count from 0 and labels from 1,
                  // hence the label 81.
                  bar->setValue(75);
                  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
                  EXPECT_EQ(bar->value(), 80);
                  EXPECT_EQ(Ctl<QLabel>(d, IDC_TM_ROW_LABEL)->text(), "81");
                  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
                  EXPECT_EQ(Ctl<QLabel>(d, IDC_TM_ROW_LABEL)->text(), "80");
                  // An edit in a scrolled table lands in the row it shows.
                  Enter(Interval(d, 0), "2:00");
              }),
              IDOK);
    // The step back left the top at position 79, so the edit belongs to index 79. Its neighbour
    // keeping 81 shows that the edit did not spill over.
    EXPECT_EQ(m_values[79], 120);
    EXPECT_EQ(m_values[80], 81);
}

TEST_F(TimerModeDlgTest, EnterClosesNothingAndClearAllEmptiesTheTable) {
    m_schedule.SetList(List({60, -120}));
    ASSERT_EQ(RunTable([](QDialog& d) {
                  Interval(d, 0)->setFocus();
                  Interval(d, 0)->selectAll();
                  QTest::keyClicks(Interval(d, 0), "2:00");
                  // Return stores the cell without a focus change: the repeat's time moves from 60
                  // + 120 to 120 + 120 seconds, 00:04:00*. A QDialog normally presses its default
                  // button on this key, which would close the table here.
                  QTest::keyClick(Interval(d, 0), Qt::Key_Return);
                  QTest::keyClick(&d, Qt::Key_Enter);
                  EXPECT_TRUE(d.isVisible());
                  EXPECT_EQ(Time(d, 1)->text(), "00:04:00*");
                  Ctl<QPushButton>(d, IDC_TM_CLEAR_ALL)->click();
                  EXPECT_EQ(Interval(d, 0)->text(), "");
                  EXPECT_EQ(Time(d, 1)->text(), "");
              }),
              IDOK);
    EXPECT_EQ(m_values, List({}));
}

TEST_F(TimerModeDlgTest, WriteThenCancelLeavesTheFileAndTheScheduleWritten) {
    std::string path = m_root + "a.tm";
    // The save prompt comes up inside RunTable, so its answer must be waiting beforehand.
    m_prompt.QueuePath(path);
    ASSERT_EQ(RunTable(
                  [](QDialog& d) {
                      Enter(Interval(d, 0), "1:00");
                      Enter(Interval(d, 1), "-5:00");
                      Ctl<QPushButton>(d, IDC_TM_WRITE)->click();
                  },
                  false),
              IDCANCEL);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // The file has one entry per line in plain seconds, with the repeat kept negative. The
    // schedule splits it off: Intervals() holds the 60 alone and RepeatPeriod() the positive 300.
    // Both survive the Cancel, because Write had already stored the table in the schedule.
    EXPECT_EQ(text.str(), "60\n-300\n");
    EXPECT_EQ(m_schedule.Intervals(), (std::vector<std::int32_t>{60}));
    EXPECT_EQ(m_schedule.RepeatPeriod(), 300);
    ASSERT_FALSE(m_prompt.Asks().empty());
    EXPECT_EQ(m_prompt.Asks()[0].kind, CPromptAsk::SaveAs);
}

TEST_F(TimerModeDlgTest, AFailedWriteSaysSoAndLeavesNoFile) {
    fs::create_directory(m_root + "locked");
    // Read and execute permission stay, so that the test can still list the folder and look up the
    // path in it.
    fs::permissions(m_root + "locked", fs::perms::owner_read | fs::perms::owner_exec);
    bool enforced = access((m_root + "locked").c_str(), W_OK) != 0; // not for root
    // An ordinary file used as a folder: a path below it cannot be opened, even by root.
    std::ofstream(m_root + "plain") << "x";
    const struct {
        std::string path;
        std::string folder; // must stay as it was
        bool applies;
    } cases[] = {
        {m_root + "locked/a.tm", m_root + "locked", enforced},
        {m_root + "plain/a.tm", m_root, true},
        {m_root + "missing/a.tm", m_root, true},
        {"/proc/tenvra-a.tm", "", true},
    };
    for (const auto& c : cases) {
        if (!c.applies) {
            continue;
        }
        std::vector<fs::path> before;
        // The /proc case names no folder to compare, as the entries there change while processes
        // come and go.
        if (!c.folder.empty()) {
            for (const auto& e : fs::directory_iterator(c.folder)) {
                before.push_back(e.path());
            }
        }
        // The prompt is shared by the cases, and the message list is compared as a whole, so
        // earlier messages have to go first.
        m_prompt.ClearAsks();
        m_prompt.QueuePath(c.path);
        ASSERT_EQ(RunTable([](QDialog& d) {
                      Enter(Interval(d, 0), "30");
                      Ctl<QPushButton>(d, IDC_TM_WRITE)->click();
                  }),
                  IDOK);
        EXPECT_EQ(m_prompt.MessageTexts(), (std::vector<std::string>{"File Open Error"})) << c.path;
        EXPECT_FALSE(fs::exists(c.path));
        if (!c.folder.empty()) {
            std::vector<fs::path> after;
            for (const auto& e : fs::directory_iterator(c.folder)) {
                after.push_back(e.path());
            }
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(after, before) << c.path; // no partial or temporary file left
        }
        EXPECT_EQ(m_values, List({30}));
    }
    fs::permissions(m_root + "locked", fs::perms::owner_all);
}

TEST_F(TimerModeDlgTest, ReadFillsTheTableFromTheFile) {
    const struct {
        std::string content;
        TimerList values;
        int filledRows;
    } cases[] = {
        {"60\n120\n300\n-600\n", List({60, 120, 300, -600}), 4},
        {std::string("12\0\x01\xff\n7\n", 9) + "\x80\x81-\n", List({12, 7}), 2},
    };
    for (const auto& c : cases) {
        std::string path = m_root + "in.tm";
        std::ofstream(path, std::ios::binary) << c.content;
        m_prompt.QueuePath(path);
        ASSERT_EQ(RunTable([&c](QDialog& d) {
                      Ctl<QPushButton>(d, IDC_TM_READ)->click();
                      for (int r = 0; r < TM_VISIBLE_ROWS; ++r) {
                          // Tests both ways: the rows read must show something, and the rows below
                          // them must be blank.
                          EXPECT_EQ(!Interval(d, r)->text().isEmpty(), r < c.filledRows) << r;
                      }
                      if (c.filledRows == 4) {
                          EXPECT_EQ(Interval(d, 3)->text(), "-10:00");
                          EXPECT_EQ(Time(d, 3)->text(), "00:18:00*");
                      }
                  }),
                  IDOK);
        EXPECT_EQ(m_values, c.values);
    }
    EXPECT_TRUE(m_prompt.MessageTexts().empty());
}

TEST_F(TimerModeDlgTest, ReadOfAThousandLinesKeepsTheFirstHundred) {
    std::string path = m_root + "long.tm";
    {
        // The stream closes at the end of this block, so the lines are flushed to disk before the
        // dialog reads them.
        std::ofstream out(path);
        for (int i = 1; i <= 1000; ++i) {
            out << i << "\n";
        }
        // Would count as a repeat period if it were read; it lies far past the hundredth entry and
        // must leave no trace in the table.
        out << "-60\n";
    }
    m_prompt.QueuePath(path);
    ASSERT_EQ(RunTable([](QDialog& d) {
                  Ctl<QPushButton>(d, IDC_TM_READ)->click();
                  Ctl<QScrollBar>(d, IDC_TM_SCROLL)->setValue(TM_LAST_TOP_ROW);
                  EXPECT_EQ(Interval(d, 19)->text(), "01:40");
              }),
              IDOK);
    for (int i = 0; i < TIMER_LIST_SIZE; ++i) {
        EXPECT_EQ(m_values[i], i + 1);
    }
    EXPECT_EQ(m_prompt.MessageTexts(),
              std::vector<std::string>{"Line 100 of the timer file is the schedule's 100th "
                                       "interval, the most it holds.\nThe lines after it were "
                                       "not read."});
}

TEST_F(TimerModeDlgTest, WhatReadShowsIsWhatOkKeepsAndALineThatEndsItEarlyIsNamed) {
    const struct {
        std::string content;
        TimerList shown; // the table after Read, and what OK hands back
        std::string message;
    } cases[] = {
        {"60\n120\n0\n300\n-600\n", List({60, 120}),
         "Line 3 of the timer file is 0, which ends the schedule.\nThe lines after it were not "
         "read."},
        {"60\r\n\r\n-\r\n300\r\n", List({60}),
         "Line 3 of the timer file is 0, which ends the schedule.\nThe lines after it were not "
         "read."},
        {"#test\n-0\n300\n", List({}),
         "Line 2 of the timer file is 0, which ends the schedule.\nThe lines after it were not "
         "read."},
        {"60\n-600\n30\n", List({60, -600}),
         "Line 2 of the timer file is the repeat period, which ends the schedule.\nThe lines "
         "after it were not read."},
        {"60\n0\n#nothing after\n", List({60}), ""}, // nothing lost, nothing to say
        {"3600\n-7200\n", List({3600, -7200}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        m_prompt.ClearAsks();
        // An empty schedule means the dialog opens blank, so the values shown afterwards can come
        // from the file and not from the case before.
        m_schedule.Clear();
        std::string path = m_root + "in.tm";
        std::ofstream(path, std::ios::binary) << c.content;
        m_prompt.QueuePath(path);
        TimerList read{};
        ASSERT_EQ(RunTable([&](QDialog& d) {
                      Ctl<QPushButton>(d, IDC_TM_READ)->click();
                      TimerList shown{};
                      for (int r = 0; r < TM_VISIBLE_ROWS; ++r) {
                          // Turns the cells back into seconds for the comparison. Just the visible
                          // rows are read, which is enough because the expected lists are shorter
                          // than that.
                          shown[r] = ParseIntervalCell(Interval(d, r)->text());
                      }
                      EXPECT_EQ(shown, c.shown);
                      // Taken while the dialog is still open, before OK is pressed, to compare
                      // Read's own result with what OK hands back. The cast is needed because the
                      // action receives a plain QDialog.
                      read = dynamic_cast<CTimerModeDlg&>(d).GetTimerValues();
                  }),
                  IDOK);
        EXPECT_EQ(read, c.shown);
        EXPECT_EQ(m_values, c.shown);
        // A fresh schedule makes this a real round trip through SetList and GetList, whatever the
        // fixture's schedule holds by now.
        CTimerSchedule taken(m_clock, m_prompt);
        taken.SetList(m_values);
        TimerList back{};
        taken.GetList(back);
        EXPECT_EQ(back, c.shown) << "OK keeps what Read showed";
        const std::vector<std::string> messages = m_prompt.MessageTexts();
        EXPECT_EQ(messages.empty() ? std::string() : messages.front(), c.message);
        EXPECT_LE(messages.size(), 1u);
    }
}

TEST_F(TimerModeDlgTest, AValueNoScheduleCanHoldIsRefusedOnReadWithItsLine) {
    // The last two digits matter in -2147483600: it fits in 32 bits by itself, but its size added
    // to the 60 before it is 2147483660, past INT32_MAX.
    for (const char* content : {"60\n99999999999\n30\n", "60\n2147483647\n", "60\n-2147483600\n",
                                "60\n-99999999999999999999999\n"}) {
        SCOPED_TRACE(content);
        m_prompt.ClearAsks();
        // Something recognisable to fall back on: the refused file must leave these two entries in
        // place, and not even its valid first line, 60, may show up.
        m_schedule.SetList(List({45, -90}));
        std::string path = m_root + "huge.tm";
        std::ofstream(path, std::ios::binary) << content;
        m_prompt.QueuePath(path);
        ASSERT_EQ(RunTable([](QDialog& d) {
                      Ctl<QPushButton>(d, IDC_TM_READ)->click();
                      EXPECT_EQ(Interval(d, 0)->text(), "00:45"); // the schedule as it stands
                      EXPECT_EQ(Interval(d, 1)->text(), "-01:30");
                      EXPECT_TRUE(Interval(d, 2)->text().isEmpty());
                  }),
                  IDOK);
        EXPECT_EQ(m_values, List({45, -90}));
        // Fatal on a mismatch, because the lines below index the first message.
        ASSERT_EQ(m_prompt.MessageTexts().size(), 1u);
        // Searching backwards from position 0 can match nowhere but at the start, so this is a
        // starts-with test.
        EXPECT_EQ(m_prompt.MessageTexts()[0].rfind("Line 2 of the timer file holds ", 0), 0u)
            << m_prompt.MessageTexts()[0];
        EXPECT_NE(m_prompt.MessageTexts()[0].find("The file was not read."), std::string::npos);
    }
}

TEST_F(TimerModeDlgTest, AFailedReadShowsTheScheduleAsItStands) {
    m_schedule.SetList(List({60, -120}));
    m_prompt.QueuePath(m_root + "gone.tm");
    ASSERT_EQ(RunTable([](QDialog& d) {
                  // This edit is lost on purpose: the failed Read reloads the table from the
                  // schedule, so the cell returns to 01:00 and the repeat's time to 60 + 120
                  // seconds, 00:03:00*.
                  Enter(Interval(d, 0), "5:00");
                  Ctl<QPushButton>(d, IDC_TM_READ)->click();
                  EXPECT_EQ(Interval(d, 0)->text(), "01:00");
                  EXPECT_EQ(Time(d, 1)->text(), "00:03:00*");
              }),
              IDOK);
    EXPECT_EQ(m_values, List({60, -120}));
    EXPECT_TRUE(m_prompt.MessageTexts().empty()); // a missing file is not reported
}
