// The window never waits on the monitor: the entry into View and the set-up in steps on the
// frame timers, a request the monitor holds while the window goes on painting and answering,
// the transfer limit and its texts, and the information pane's paint without a request.
#include "frame_fixture.h"

#include <QEvent>
#include <QTimer>
#include <algorithm>

#include "frame/frame_texts.h"
#include "views/information_view.h"
#include "views/wave_view.h"

namespace {

using RequestTest = FrameFixture;

// Counts the paints of a widget.
class CPaintCounter : public QObject {
public:
    explicit CPaintCounter(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~CPaintCounter() override { m_widget->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++m_paints;
        }
        return false;
    }
    int m_paints = 0;

private:
    QWidget* m_widget;
};

// While the monitor holds a request: a timer of the test asks the panes to repaint and
// counts its own ticks; the window answers when both go on.
void ExpectTheWindowAnswers(FrameFixture& test, CMainFrame& frame) {
    CPaintCounter paints(frame.WaveView());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        frame.WaveView()->update();
    });
    timer.start(1);
    EXPECT_TRUE(test.PumpUntil([&] { return ticks >= 20 && paints.m_paints >= 10; }, 30000))
        << ticks << " ticks, " << paints.m_paints << " paints";
}

std::size_t Count(const std::vector<std::string>& events, const std::string& what) {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), what));
}

TEST_F(RequestTest, TheEntryIntoViewTriesTwentyTimesEachAfterAPauseOnTheFrameTimer) {
    AddMonitor(0);
    m_trace->TraceStates(true);
    m_trace->AnswerStatesWith(DEV_STATE_MENU); // a monitor that does not come to View
    Connect();
    const std::string view = "cmd " + std::to_string(CR_VIEW);
    // The set-up's two and the Animal dialog's, then the first look and the first try.
    std::size_t tries = Count(m_trace->Events(), view) - 3 - 1;
    EXPECT_EQ(tries, 1u);
    for (int step = 2; step <= 20; ++step) {
        ASSERT_TRUE(m_timers.IsTimerSet(TIMER_ENTER_VIEW)) << "before try " << step;
        Run(80);
        EXPECT_EQ(Count(m_trace->Events(), view) - 4, tries) << "the pause is 100 ms";
        Run(20);
        tries = Count(m_trace->Events(), view) - 4;
        EXPECT_EQ(tries, static_cast<std::size_t>(step));
    }
    Run(2000);
    EXPECT_EQ(Count(m_trace->Events(), view) - 4, 20u) << "twenty tries and no more";
    EXPECT_FALSE(m_timers.IsTimerSet(TIMER_ENTER_VIEW));
    // Each try is CR_VIEW then a state request; the state polls of the two seconds wait
    // until the entry has ended.
    const std::vector<std::string> events = m_trace->Events();
    const auto last = std::find(events.rbegin(), events.rend(), view).base();
    // The first look at the state is the fourth CR_VIEW; the tries follow it.
    auto first = events.begin();
    for (int n = 0; n < 4; ++n) {
        first = std::find(n == 0 ? first : first + 1, events.end(), view);
    }
    ASSERT_EQ(std::count(first, last, view), 21) << "the first look and twenty tries";
    for (auto it = first; it < last; it += 2) {
        ASSERT_EQ(*it, view);
        ASSERT_EQ(*(it + 1), "state") << "nothing between the tries";
    }
    EXPECT_GT(Count({last + 1, events.end()}, "state"), 0u) << "the polls come afterwards";
    EXPECT_TRUE(m_frame->IsConnected());
}

TEST_F(RequestTest, TheEntryIntoViewStopsAtView) {
    CSimMonitor& monitor = AddMonitor(0);
    m_trace->AnswerStatesWith(DEV_STATE_MENU);
    Connect();
    Run(300);
    m_trace->AnswerStatesWith(-1); // the monitor is in View now
    Run(300);
    EXPECT_FALSE(m_timers.IsTimerSet(TIMER_ENTER_VIEW));
    const std::size_t sent = monitor.Commands().size();
    Run(2000);
    EXPECT_EQ(monitor.Commands().size(), sent);
}

TEST_F(RequestTest, TheSetUpWaitsForAHeldRequestWhileTheWindowAnswers) {
    CSimMonitor& monitor = AddMonitor(0);
    monitor.HoldRequest(REQ_GET_MENU, 1);
    StartFrame();
    ASSERT_TRUE(RunUntil([&] { return monitor.HeldControls() == 1; }, 5000));
    const std::size_t sent = monitor.Commands().size();
    Run(220);
    EXPECT_EQ(Pane(PANE_MESSAGE), kWaitingForMonitor);
    ExpectTheWindowAnswers(*this, *m_frame);
    // The set-up waits for its step: no tick starts it again, nothing else goes out.
    Run(2000);
    EXPECT_EQ(monitor.Commands().size(), sent);
    EXPECT_FALSE(m_timers.IsTimerSet(TIMER_TICK));
    monitor.ReleaseControl();
    ASSERT_TRUE(RunUntil([&] { return m_timers.IsTimerSet(TIMER_TICK); }, 5000));
    Pump(); // the entry into View
    EXPECT_NE(Pane(PANE_MESSAGE), kWaitingForMonitor) << "taken back when answered";
    EXPECT_TRUE(m_frame->IsConnected());
    // The set-up's requests in their order.
    const std::vector<int> expected = {CMD_LINK,       CR_RESTARTVIEW, CR_VIEW, CR_VIEW,
                                       CR_RESTARTVIEW, CR_VIEW,        CR_VIEW};
    EXPECT_EQ(monitor.Commands(), expected);
}

TEST_F(RequestTest, ARequestTheMonitorHoldsEndsAtTheTransferLimitWithTheCommandsText) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    monitor.HoldRequest(REQ_GET_ANIMAL, 1);
    QueueModal([](QDialog&) { return IDCANCEL; });
    const std::size_t modals = ModalTitles().size();
    Command(ID_DEV_ANIMAL);
    ASSERT_EQ(monitor.HeldControls(), 1);
    const std::string before = Pane(PANE_MESSAGE);
    Run(180);
    EXPECT_EQ(Pane(PANE_MESSAGE), before) << "a short wait is not told";
    Run(20);
    EXPECT_EQ(Pane(PANE_MESSAGE), kWaitingForMonitor);
    ExpectTheWindowAnswers(*this, *m_frame);
    EXPECT_EQ(ModalTitles().size(), modals) << "the dialog waits for the request";
    // A second Animal command while the first waits does nothing.
    Command(ID_DEV_ANIMAL);
    Run(4780); // 4,980 ms since the request went out
    EXPECT_EQ(monitor.HeldControls(), 1);
    Run(40);
    EXPECT_EQ(monitor.HeldControls(), 0);
    ASSERT_TRUE(RunUntil([&] { return Pane(PANE_ERROR) == ErrorPaneText(ERR_SEND_FAIL); }, 1000));
    EXPECT_EQ(ModalTitles().size(), modals + 1)
        << "the dialog opened once, after the failed request";
    EXPECT_EQ(Pane(PANE_MESSAGE), before) << "the pane says again what it said";
    // The link is still up and answers again.
    EXPECT_TRUE(m_frame->IsConnected());
    const std::size_t sent = monitor.Commands().size();
    Command(ID_DEV_UP);
    EXPECT_EQ(monitor.Commands().size(), sent + 1);
}

TEST_F(RequestTest, TheInformationPanePaintsTheStateLastReadWithoutAskingTheMonitor) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    m_trace->TraceStates(true);
    // Every state request is held: a paint that asked would never end.
    monitor.HoldRequest(REQ_GET_STATE, 1000);
    for (int i = 0; i < 5; ++i) {
        m_frame->InformationView()->Invalidate();
        m_frame->InformationView()->repaint();
    }
    Pump();
    EXPECT_EQ(Count(m_trace->Events(), "state"), 0u);
    EXPECT_EQ(m_frame->QueryDeviceState(), DEV_STATE_VIEW);
    monitor.ReleaseControl();
}

} // namespace
