/*
 * Drives the timer schedule through the document on a clock moved by hand, and checks when the
 * next recording is announced, when a run ends and how lists pass through a file. A run goes
 * through SetTimerList and MarkTimerStart, then one ScheduleNext for each recording; the frame
 * collects what is announced.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "doc_fixture.h"

namespace {

using DocTimer = DocFixture;

// Entries not given are 0. The copy has no bounds check, so the values must not outnumber the
// slots of the list.
TimerList ListOf(std::initializer_list<std::int32_t> values) {
    TimerList list{};
    std::copy(values.begin(), values.end(), list.begin());
    return list;
}

TEST_F(DocTimer, ScheduleRunsOnlyInTimerMode) {
    m_doc->SetTimerList(ListOf({60, 120, -300}));
    m_doc->MarkTimerStart();
    m_doc->Pref().SetTimerMode(0);
    m_doc->ScheduleNext();
    EXPECT_TRUE(m_frame.m_next.empty());
    EXPECT_TRUE(m_frame.m_status.empty());

    m_doc->Pref().SetTimerMode(1);
    m_doc->ScheduleNext();
    EXPECT_EQ(m_frame.m_next, std::vector<int>{60});
    EXPECT_EQ(m_doc->m_recStart, 1700000000);
    // The entry of 60 is due once 60 seconds have passed, and not at 59.
    m_clock.Advance(59);
    EXPECT_FALSE(m_doc->IsTimerDue());
    m_clock.Advance(1);
    EXPECT_TRUE(m_doc->IsTimerDue());
    m_doc->MarkTimerStart(); // the scheduled recording starts: the run keeps its start
    m_doc->ScheduleNext();
    EXPECT_EQ(m_frame.m_next, (std::vector<int>{60, 120}));
    EXPECT_EQ(m_doc->Timer().GetStartTime(), 1700000000);
}

TEST_F(DocTimer, FinishedScheduleEndsTheRun) {
    m_doc->Pref().SetTimerMode(1);
    m_doc->MarkTimerStart(); // an empty schedule
    ASSERT_TRUE(m_doc->Timer().Armed());
    m_doc->ScheduleNext();
    EXPECT_EQ(m_frame.m_status, std::vector<std::string>{"Complete Timer Mode recording."});
    EXPECT_TRUE(m_frame.m_next.empty());
    EXPECT_FALSE(m_doc->Timer().Armed());
    // Resetting the start lets the next MarkTimerStart take the new time, 1700001000. During a run
    // it keeps the old one.
    EXPECT_EQ(m_doc->Timer().GetStartTime(), CTimerSchedule::NotStarted());

    // The next start begins a new run.
    m_clock.Advance(1000);
    m_doc->SetTimerList(ListOf({30}));
    m_doc->MarkTimerStart();
    m_doc->ScheduleNext();
    EXPECT_EQ(m_frame.m_next, std::vector<int>{30});

    // The Menu command stops the run without resetting its start.
    m_doc->StopTimerRun();
    EXPECT_FALSE(m_doc->Timer().Armed());
    EXPECT_EQ(m_doc->Timer().GetStartTime(), 1700001000);
}

TEST_F(DocTimer, ListsGoThroughTheTimerFile) {
    std::string path = m_root + "plan.tm";
    ASSERT_EQ(m_doc->SaveTimerList(ListOf({60, 120, -300}), path), 0);
    m_doc->SetTimerList(ListOf({5}));
    TimerList out;
    // 77 is in none of the lists, so a slot left unwritten shows up.
    out.fill(77);
    ASSERT_EQ(m_doc->LoadTimerList(path, out), 0);
    EXPECT_EQ(out, ListOf({60, 120, -300}));

    // A missing file keeps the schedule and hands it back unchanged.
    m_doc->SetTimerList(ListOf({9, -18}));
    out.fill(77);
    EXPECT_EQ(m_doc->LoadTimerList(m_root + "none.tm", out), 1);
    EXPECT_EQ(out, ListOf({9, -18}));
    EXPECT_TRUE(m_prompt.Asks().empty());

    out.fill(77);
    m_doc->GetTimerList(out);
    EXPECT_EQ(out, ListOf({9, -18}));
    // The failed save shows a message; the failed load above returned 1 silently.
    EXPECT_EQ(m_doc->SaveTimerList(ListOf({1}), m_root + "missing/plan.tm"), 1);
    EXPECT_EQ(m_prompt.MessageTexts(), std::vector<std::string>{"File Open Error"});
}

} // namespace
