/*
 * Checks two sets of timers that hand their id to one handler: the first is driven by the Qt event
 * loop in real time, the second is fired by hand, so a period of 1000 needs no waiting.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <map>

#include "platform/ids.h"
#include "platform/timers.h"

TEST(Timers, FrameTimersCallTheHandlerWithTheirIdUntilKilled) {
    std::map<UINT, int> fired;
    CFrameTimers timers([&](UINT id) { ++fired[id]; });
    timers.SetTimer(TIMER_STATE, 5);
    timers.SetTimer(TIMER_TICK, 5);
    timers.SetTimer(TIMER_TICK, 10); // setting again restarts the same timer
    EXPECT_TRUE(timers.IsTimerSet(TIMER_TICK));
    QElapsedTimer clock;
    clock.start();
    while ((fired[TIMER_STATE] < 2 || fired[TIMER_TICK] < 2) && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_GE(fired[TIMER_STATE], 2);
    EXPECT_GE(fired[TIMER_TICK], 2);
    // count() looks without inserting; fired[TIMER_CONNECT] would itself create an entry.
    EXPECT_EQ(fired.count(TIMER_CONNECT), 0u);

    timers.KillTimer(TIMER_STATE);
    timers.KillTimer(TIMER_CLOCK); // never set: harmless
    EXPECT_FALSE(timers.IsTimerSet(TIMER_STATE));
    int before = fired[TIMER_STATE];
    clock.restart();
    // 50 ms is ten of the killed timer's 5 ms periods, enough for one still running to show.
    while (clock.elapsed() < 50) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(fired[TIMER_STATE], before);
}

TEST(Timers, ManualTimersFireOnlyWhenSet) {
    std::vector<UINT> fired;
    CManualTimers timers([&](UINT id) { fired.push_back(id); });
    EXPECT_FALSE(timers.Fire(TIMER_CONNECT));
    timers.SetTimer(TIMER_CONNECT, 1000);
    EXPECT_EQ(timers.Period(TIMER_CONNECT), 1000u);
    EXPECT_TRUE(timers.Fire(TIMER_CONNECT));
    timers.KillTimer(TIMER_CONNECT);
    EXPECT_FALSE(timers.Fire(TIMER_CONNECT));
    // Exactly one entry: the two refused Fire calls, before setting and after killing, did not
    // reach the handler.
    EXPECT_EQ(fired, std::vector<UINT>{TIMER_CONNECT});
}
