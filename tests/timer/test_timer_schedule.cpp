/*
 * Checks the interval timer against a hand-set clock and a scripted prompt, so no test waits for
 * real time or opens a dialog. The scheduling tests load a list, give the run a start, move the
 * clock and compare the seconds answered with the next time. The file tests write small texts into
 * a temporary folder, read them through the schedule and check three things together: the return
 * code, the list kept and the messages asked. A positive value is an interval after the previous
 * time, a negative one the repeat period, and 0 ends the list.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fifo_guard.h"
#include "platform/prompt.h"
#include "platform/wall_clock.h"
#include "timer/timer_schedule.h"

namespace {

// All times share one date, so the difference between two of them in the same test is the plain
// number of seconds between the clock readings.
std::int64_t At(int hour, int minute, int second) {
    CLocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 14;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return FromLocalTime(t);
}

// Slots beyond the given values stay 0, the end mark, so comparing two lists also checks that
// nothing is left over behind the last value. The copy has no bounds check: pass no more values
// than the list has slots.
TimerList ListOf(std::initializer_list<std::int32_t> values) {
    TimerList list{};
    std::copy(values.begin(), values.end(), list.begin());
    return list;
}

// GoogleTest builds a new fixture object for each test, so each one starts at 10:00:00 with an
// empty schedule and no recorded asks. The clock and the prompt must stay declared before the
// schedule, which is constructed from them.
class TimerScheduleTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tenvra-timer-XXXXXX";
        // mkdtemp writes the chosen name over the X's, which is why the pattern is a local array
        // and not a pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string File(const std::string& name, const std::string& text) {
        std::string path = m_dir + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test reads it. Binary mode keeps CR LF and lone LF exactly as the test
        // wrote them.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    TimerList List() const {
        TimerList out{};
        m_schedule.GetList(out);
        return out;
    }

    std::string m_dir;
    CManualClock m_clock{At(10, 0, 0)};
    CScriptedPrompt m_prompt;
    CTimerSchedule m_schedule{m_clock, m_prompt};
};

// The intervals add up from the start: 10:00 + 60 s is 10:01, + 120 s is 10:03. From that last
// listed time the period of 300 s runs on to 10:08, 10:13 and 10:18.
TEST_F(TimerScheduleTest, RecordingsFollowTheListThenTheRepeatPeriod) {
    ASSERT_EQ(m_schedule.ReadTimerFile(File("a.tm", "60\n120\n-300\n")), 0);
    EXPECT_EQ(List(), ListOf({60, 120, -300}));
    m_schedule.StartAt(At(10, 0, 0));

    // {time evaluated, seconds answered, next time}
    struct Case {
        std::int64_t now;
        int seconds;
        std::int64_t next;
    } cases[] = {
        {At(10, 0, 0), 60, At(10, 1, 0)},    {At(10, 1, 0), 120, At(10, 3, 0)},
        {At(10, 3, 0), 300, At(10, 8, 0)}, // exactly due: the next one, not 0
        {At(10, 5, 0), 180, At(10, 8, 0)},   {At(10, 8, 0), 300, At(10, 13, 0)},
        {At(10, 13, 0), 300, At(10, 18, 0)},
    };
    for (const Case& c : cases) {
        m_clock.Set(c.now);
        EXPECT_EQ(m_schedule.SecondsToNext(), c.seconds);
        EXPECT_EQ(m_schedule.GetNextTime(), c.next);
    }
}

TEST_F(TimerScheduleTest, LateEvaluationSkipsMissedPeriods) {
    m_schedule.SetList(ListOf({60, 120, -300}));
    m_schedule.StartAt(At(10, 0, 0));
    EXPECT_EQ(m_schedule.SecondsToNext(), 60);
    m_clock.Set(At(10, 1, 0));
    EXPECT_EQ(m_schedule.SecondsToNext(), 120); // hands out 10:03, the repeat's anchor
    m_clock.Set(At(10, 3, 0));
    EXPECT_EQ(m_schedule.SecondsToNext(), 300); // next 10:08
    m_clock.Set(At(10, 13, 0));                 // one whole period late
    EXPECT_EQ(m_schedule.SecondsToNext(), 300);
    EXPECT_EQ(m_schedule.GetNextTime(), At(10, 18, 0));
    // 12:03:01 is 7201 s after the anchor at 10:03, which is 24 periods of 300 s and one second.
    // The next time is therefore 12:08:00, 299 s ahead.
    m_clock.Set(At(12, 3, 1)); // many periods late: still the next one ahead
    EXPECT_EQ(m_schedule.SecondsToNext(), 299);
}

TEST_F(TimerScheduleTest, RepeatOnlyAndEmptySchedules) {
    // With no listed time the period counts from the start itself: 10:00 + 600 s is 10:10, and
    // being evaluated exactly then gives 10:20.
    m_schedule.SetList(ListOf({-600}));
    m_schedule.StartAt(At(10, 0, 0));
    EXPECT_EQ(m_schedule.SecondsToNext(), 600);
    m_clock.Set(At(10, 10, 0));
    EXPECT_EQ(m_schedule.SecondsToNext(), 600);
    EXPECT_EQ(m_schedule.GetNextTime(), At(10, 20, 0));

    CTimerSchedule empty(m_clock, m_prompt);
    empty.StartAt(At(10, 0, 0));
    EXPECT_EQ(empty.SecondsToNext(), 0);

    // Only listed times, all passed: finished.
    CTimerSchedule listed(m_clock, m_prompt);
    // The clock still stands at 10:10 from above, so the single listed time, 10:01, has passed.
    // The answer 0 means there is no next time, the same as for an empty schedule.
    listed.SetList(ListOf({60}));
    listed.StartAt(At(10, 0, 0));
    EXPECT_EQ(listed.SecondsToNext(), 0);
}

TEST_F(TimerScheduleTest, StartIsTakenOncePerArmedRun) {
    m_schedule.SetList(ListOf({60}));
    m_schedule.StartAt(At(10, 0, 0));
    // A second start in the same run is ignored. Only disarming clears the first one, so that the
    // same call is taken further down.
    m_schedule.StartAt(At(10, 0, 30));
    EXPECT_EQ(m_schedule.GetStartTime(), At(10, 0, 0));
    m_schedule.SetArmed(false);
    m_schedule.StartAt(At(10, 0, 30));
    EXPECT_EQ(m_schedule.GetStartTime(), At(10, 0, 30));

    // Replacing the list keeps the run armed but resets the start: every listed time is past.
    m_schedule.SetList(ListOf({60}));
    EXPECT_TRUE(m_schedule.Armed());
    EXPECT_EQ(m_schedule.GetStartTime(), CTimerSchedule::NotStarted());
    EXPECT_EQ(m_schedule.SecondsToNext(), 0);
}

// Leading blanks are skipped and a number ends at the first character that is no digit, so "12abc"
// gives 12. Blank lines and lines starting with # add no interval.
TEST_F(TimerScheduleTest, ReaderAcceptsLooseTextTheWayTheFormatAllows) {
    struct Case {
        const char* text;
        TimerList expected;
    } cases[] = {
        {"60\r\n\r\n  120\r\n#test\r\n-300\r\n", ListOf({60, 120, -300})},
        {"60\n120\n-300", ListOf({60, 120, -300})}, // no final line end
        {"12abc\n", ListOf({12})},
        {"10\n0\n", ListOf({10})}, // a last 0 ends the schedule, losing nothing
        {"-\n#x\n", ListOf({})},   // a lone minus is 0
        {"x\n\n#\n", ListOf({})},
        {"2147483647\n", ListOf({2147483647})}, // the longest a slot holds
        {"\t 45   \n", ListOf({45})},
        {"", ListOf({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(m_schedule.ReadTimerFile(File("c.tm", c.text)), 0);
        EXPECT_EQ(List(), c.expected);
    }
    // Checked once after the loop, this covers every case, since asks pile up. Even "-\n#x\n"
    // stays silent: the line after the 0 holds no value, unlike the 5 in "-\n5\n" of the next
    // test.
    EXPECT_TRUE(m_prompt.Asks().empty());
}

TEST_F(TimerScheduleTest, ALineThatEndsTheScheduleEarlyIsNamedAndTheRestIsNotTaken) {
    const struct {
        const char* text;
        TimerList expected;
        const char* message;
    } cases[] = {
        {"10\n0\n20\n", ListOf({10}),
         "Line 2 of the timer file is 0, which ends the schedule.\nThe lines after it were not "
         "read."},
        {"-\n5\n", ListOf({}),
         "Line 1 of the timer file is 0, which ends the schedule.\nThe lines after it were not "
         "read."},
        // Blank lines count, CR LF is one line end.
        {"5\r\n\r\n-0\r\n7\r\n", ListOf({5}),
         "Line 3 of the timer file is 0, which ends the schedule.\nThe lines after it were not "
         "read."},
        {"30\n-60\n#c\n90\n", ListOf({30, -60}),
         "Line 2 of the timer file is the repeat period, which ends the schedule.\nThe lines "
         "after it were not read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The prompt keeps its asks across the loop, so without this the count of one would fail
        // from the second case on.
        m_prompt.ClearAsks();
        ASSERT_EQ(m_schedule.ReadTimerFile(File("c.tm", c.text)), 0);
        EXPECT_EQ(List(), c.expected);
        // What the reader kept is what passes through the dialog's exchange list.
        m_schedule.SetList(List());
        EXPECT_EQ(List(), c.expected);
        ASSERT_EQ(m_prompt.Asks().size(), 1u);
        EXPECT_EQ(m_prompt.Asks()[0].text, c.message);
        EXPECT_EQ(m_prompt.Asks()[0].caption, "Read Timerfile");
        EXPECT_EQ(m_prompt.Asks()[0].flags & MB_ICONMASK, MB_ICONINFORMATION);
    }
}

// The limit applies to the whole run, not just to one slot. 2000000000 + 200000000 is 2200000000,
// above 2147483647, although each value fits alone. The repeat period counts too: 2147483000 +
// 1000 exceeds the limit by 353.
TEST_F(TimerScheduleTest, AValueNoSlotOrRunCanHoldRefusesTheFileNamingItsLine) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"99999999999\n", "Line 1 of the timer file holds 99999999999"},
        {"60\n\n-99999999999999999999999\n",
         "Line 3 of the timer file holds -99999999999999999999999"},
        {"2000000000\n200000000\n", "Line 2 of the timer file holds 200000000"}, // the run's sum
        {"2147483000\n-1000\n", "Line 2 of the timer file holds -1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        m_prompt.ClearAsks();
        // A known list is loaded before each read, so that a refused file which had already
        // changed part of the schedule would show.
        m_schedule.SetList(ListOf({60, -300}));
        EXPECT_EQ(m_schedule.ReadTimerFile(File("huge.tm", c.text)), 1);
        EXPECT_EQ(List(), ListOf({60, -300})); // unchanged, not clamped or wrapped
        ASSERT_EQ(m_prompt.Asks().size(), 1u);
        const std::string& text = m_prompt.Asks()[0].text;
        // rfind with position 0 can match only at the very beginning, so this asks whether the
        // message starts with the expected text.
        EXPECT_EQ(text.rfind(c.line, 0), 0u) << text;
        EXPECT_NE(text.find("2147483647 seconds from the start of the run"), std::string::npos);
        EXPECT_EQ(m_prompt.Asks()[0].caption, "Error in Read Timerfile");
        EXPECT_EQ(m_prompt.Asks()[0].flags & MB_ICONMASK, MB_ICONSTOP);
    }
}

// The file holds 121 values, 1 to 120 and then -300. The first hundred are kept, so the last
// interval is 100 and the period, standing behind the cut, is lost with the rest.
TEST_F(TimerScheduleTest, ReaderKeepsAtMostAHundredIntervals) {
    std::string text;
    for (int i = 1; i <= 120; ++i) {
        text += std::to_string(i) + "\n";
    }
    text += "-300\n";
    ASSERT_EQ(m_schedule.ReadTimerFile(File("long.tm", text)), 0);
    ASSERT_EQ(m_schedule.Intervals().size(), 100u);
    EXPECT_EQ(m_schedule.Intervals().back(), 100);
    EXPECT_EQ(m_schedule.RepeatPeriod(), 0);
    EXPECT_EQ(m_prompt.MessageTexts(),
              std::vector<std::string>{"Line 100 of the timer file is the schedule's 100th "
                                       "interval, the most it holds.\nThe lines after it were "
                                       "not read."});
    m_prompt.ClearAsks();

    // A line far longer than any number still reads as the number it starts with.
    ASSERT_EQ(m_schedule.ReadTimerFile(File("wide.tm", "42" + std::string(5000, 'x') + "\n8\n")),
              0);
    EXPECT_EQ(List(), ListOf({42, 8}));
}

TEST_F(TimerScheduleTest, MissingFileKeepsTheScheduleSilently) {
    m_schedule.SetList(ListOf({60, -300}));
    EXPECT_EQ(m_schedule.ReadTimerFile(m_dir + "/none.tm"), 1);
    EXPECT_EQ(m_schedule.ReadTimerFile(""), 1);
    EXPECT_EQ(List(), ListOf({60, -300}));
    EXPECT_TRUE(m_prompt.Asks().empty());
}

// A path that exists but cannot be read as a file is reported, while a missing one is passed over
// silently. Both return 1 and keep the list.
TEST_F(TimerScheduleTest, UnreadablePathShowsOpenErrorAndKeepsTheSchedule) {
    m_schedule.SetList(ListOf({60, -300}));
    EXPECT_EQ(m_schedule.ReadTimerFile(m_dir), 1); // a folder, not a timer file
    EXPECT_EQ(List(), ListOf({60, -300}));
    ASSERT_EQ(m_prompt.Asks().size(), 1u);
    EXPECT_EQ(m_prompt.Asks()[0].text, "File Open Error");
    EXPECT_EQ(m_prompt.Asks()[0].caption, "Error in Read Timerfile");
    EXPECT_EQ(m_prompt.Asks()[0].flags & MB_ICONMASK, MB_ICONSTOP);
}

TEST_F(TimerScheduleTest, NamedPipeIsRefusedWithoutWaitingForAWriter) {
    m_schedule.SetList(ListOf({60, -300}));
    // Opening a pipe for reading normally blocks until some process opens it for writing, so a
    // reader that simply opened the path would hang here.
    CFifoGuard fifo(m_dir + "/pipe.tm");
    ASSERT_TRUE(fifo.Made());
    EXPECT_EQ(m_schedule.ReadTimerFile(fifo.Path()), 1);
    EXPECT_FALSE(fifo.Done()) << "the reader waited for a writer";
    EXPECT_EQ(List(), ListOf({60, -300}));
    EXPECT_EQ(m_prompt.MessageTexts(), std::vector<std::string>{"File Open Error"});
}

TEST_F(TimerScheduleTest, HugeFileIsRefusedAfterASaneSizeUnlessTheScheduleEndedBefore) {
    m_schedule.SetList(ListOf({60, -300}));
    // 64 MiB of zero bytes (sparse, so it costs no disk): no line ever ends.
    std::string zeros = File("zeros.tm", "");
    ASSERT_EQ(::truncate(zeros.c_str(), 64LL << 20), 0);
    EXPECT_EQ(m_schedule.ReadTimerFile(zeros), 1);
    EXPECT_EQ(List(), ListOf({60, -300}));
    EXPECT_EQ(m_prompt.MessageTexts(), std::vector<std::string>{"File Open Error"});

    // A schedule that ends with its repeat period needs nothing that follows it.
    std::string ended = File("ended.tm", "30\n-90\n");
    ASSERT_EQ(::truncate(ended.c_str(), 64LL << 20), 0);
    EXPECT_EQ(m_schedule.ReadTimerFile(ended), 0);
    EXPECT_EQ(List(), ListOf({30, -90}));
    // The asks were not cleared after the first file, so this one message is still its "File Open
    // Error". Reading the second file added none, since only zero bytes follow its period.
    EXPECT_EQ(m_prompt.MessageTexts().size(), 1u);
}

TEST_F(TimerScheduleTest, WriterProducesOneLineFeedEndedLinePerValue) {
    m_schedule.SetList(ListOf({60, 120, 180}));
    std::string path = m_dir + "/w.tm";
    ASSERT_EQ(m_schedule.WriteTimerFile(path), 0);
    EXPECT_EQ(Slurp(path), "60\n120\n180\n");

    // The new text is 8 bytes and the old one 11, so a writer that did not replace the whole file
    // would leave a visible tail.
    m_schedule.SetList(ListOf({60, -600}));
    ASSERT_EQ(m_schedule.WriteTimerFile(path), 0); // replaces the earlier file
    EXPECT_EQ(Slurp(path), "60\n-600\n");

    // Reading back into a second schedule makes sure that the values come from the file and not
    // from the list that was written.
    CTimerSchedule back(m_clock, m_prompt);
    ASSERT_EQ(back.ReadTimerFile(path), 0);
    TimerList out{};
    back.GetList(out);
    EXPECT_EQ(out, ListOf({60, -600}));
    EXPECT_EQ(m_schedule.WriteTimerFile(""), 1);
}

TEST_F(TimerScheduleTest, FailedWriteShowsOpenErrorAndLeavesNothing) {
    m_schedule.SetList(ListOf({60}));
    EXPECT_EQ(m_schedule.WriteTimerFile(m_dir + "/missing/w.tm"), 1);
    EXPECT_EQ(m_schedule.WriteTimerFile(m_dir), 1); // a folder of that name
    ASSERT_EQ(m_prompt.MessageTexts(),
              (std::vector<std::string>{"File Open Error", "File Open Error"}));
    // No temporary file stays behind.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + m_dir + "')\"").c_str()), 0);
}

} // namespace
