// The Date and Time dialog and the Device ID dialog.
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "../support/dialog_test.h"
#include "platform/timers.h"
#include "platform/wall_clock.h"
#include "settings/date_time_dlg.h"
#include "settings/dev_id_dlg.h"

namespace {

CLocalTime Pc(int h, int m, int s) {
    CLocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 9;
    t.hour = h;
    t.minute = m;
    t.second = s;
    return t;
}

// The same month and day as Pc(), so a case differs from the computer's clock only in the year and
// the time of day given.
DeviceClock Monitor(int year, int h, int m, int s) {
    DeviceClock c;
    c.year = year;
    c.month = 3;
    c.day = 9;
    c.hour = h;
    c.minute = m;
    c.second = s;
    return c;
}

} // namespace

TEST(DateTimeDlg, SmallDifferencesWithinTheMinuteDoNotShow) {
    // A monitor second that is one off within the same minute is shown as the computer's: 41 and
    // 43 against 42 both give 42. Two off is shown as read, here 40. 10:14:59 against 10:15:00 is
    // also one second apart but lies in another minute, so it stays. The year is the monitor's
    // own, even when the time agrees.
    const struct {
        CLocalTime pc;
        DeviceClock monitor;
        const char* line;
    } cases[] = {
        {Pc(10, 15, 42), Monitor(2026, 10, 15, 41), "NX-7B:2026/03/09 10:15:42"},
        {Pc(10, 15, 42), Monitor(2026, 10, 15, 43), "NX-7B:2026/03/09 10:15:42"},
        {Pc(10, 15, 42), Monitor(2026, 10, 15, 40), "NX-7B:2026/03/09 10:15:40"},
        {Pc(10, 15, 0), Monitor(2026, 10, 14, 59), "NX-7B:2026/03/09 10:14:59"},
        {Pc(10, 15, 42), Monitor(2010, 10, 15, 42), "NX-7B:2010/03/09 10:15:42"},
        {Pc(10, 15, 42), DeviceClock{0, 0, 0, 0, 0, 0, 0}, "NX-7B:   0/00/00 00:00:00"},
    };
    for (const auto& c : cases) {
        DeviceClock monitor = c.monitor;
        CClockLines lines = FormatClockLines(c.pc, monitor);
        EXPECT_EQ(lines.pc, QString::asprintf("    PC:2026/03/09 10:%02d:%02d", c.pc.minute,
                                              c.pc.second))
            << c.line;
        EXPECT_EQ(lines.monitor, c.line);
    }
}

TEST(DateTimeDlg, RefreshesOnItsTimerSetsTheClockThroughTheOpenerAndClosesFromOutside) {
    CExecPrompt prompt;
    CManualClock clock(FromLocalTime(Pc(10, 15, 42)));
    // A borrowed pointer to the timers made by the factory below, whose ownership goes out with
    // the returned object. The checks after RunModal still use it, so the timers must outlive a
    // run.
    CManualTimers* timers = nullptr;
    int setRequests = 0;
    // Declared before it is built because the set-clock callback calls back into the dialog; the
    // pointer is filled long before a click can run that callback.
    std::unique_ptr<CDateTimeDlg> dlg;
    dlg = std::make_unique<CDateTimeDlg>(
        prompt, clock,
        [&] {
            ++setRequests;
            CLocalTime now = clock.LocalNow();
            dlg->SetDeviceTime(Monitor(now.year, now.hour, now.minute, now.second));
        },
        nullptr,
        [&](TimerHandler onTimer) {
            auto made = std::make_unique<CManualTimers>(std::move(onTimer));
            timers = made.get();
            return made;
        });
    // 09:00:00 is far from the computer's 10:15:42, so the line shows the reading itself until the
    // button is pressed.
    dlg->SetDeviceTime(Monitor(2026, 9, 0, 0));
    int second = -1;
    WhenModal([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Date&Time");
        EXPECT_EQ(timers->Period(DT_REFRESH_TIMER), 1000u);
        EXPECT_TRUE(timers->Fire(DT_REFRESH_TIMER));
        EXPECT_EQ(dlg->CurrentLines().monitor, "NX-7B:2026/03/09 09:00:00");
        auto* set = Ctl<QPushButton>(d, IDC_DT_SET_CLOCK);
        EXPECT_EQ(set->text(), "Set NX-7B clock to PC clock");
        set->click();
        // The manual clock stands still, so both clicks set 10:15:42, yet each must reach the
        // opener: setRequests ends at 2.
        set->click(); // twice in the same second: the same time twice
        EXPECT_EQ(dlg->CurrentLines().monitor, "NX-7B:2026/03/09 10:15:42");
        second = dlg->RunModal();
        dlg->CloseFromOutside(IDCANCEL);
    });
    EXPECT_EQ(dlg->RunModal(), IDCANCEL);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(setRequests, 2);
    // Closing must also stop the refresh, or the timer would go on firing for a dialog no longer
    // shown.
    EXPECT_FALSE(timers->IsTimerSet(DT_REFRESH_TIMER));
    EXPECT_FALSE(dlg->IsRunning());

    // A dialog closed from outside can be run again and ended normally.
    WhenModal([](QDialog& d) { Ctl<QPushButton>(d, IDOK)->click(); });
    EXPECT_EQ(dlg->RunModal(), IDOK);
}

TEST(DateTimeDlg, TheMonitorLineShowsZerosBeforeAReadingAndSaysWhenARecordHadNoDate) {
    CExecPrompt prompt;
    // At 10:00:01 the zeros' minute matches and their second is within two of the computer's:
    // nothing may be borrowed from the computer's clock without a reading.
    CManualClock clock(FromLocalTime(Pc(10, 0, 1)));
    CDateTimeDlg dlg(prompt, clock, [] {});
    EXPECT_EQ(dlg.CurrentLines().monitor, "NX-7B:   0/00/00 00:00:00");
    EXPECT_FALSE(dlg.DeviceTimeUnreadable());
    dlg.SetDeviceTimeUnreadable();
    EXPECT_EQ(dlg.CurrentLines().monitor, kClockUnreadableLine);
    EXPECT_TRUE(dlg.DeviceTimeUnreadable());
    EXPECT_EQ(dlg.CurrentLines().pc, "    PC:2026/03/09 10:00:01");
    // A new reading also clears the unreadable state. 10:00:00 is one second behind the computer
    // within the same minute, so the line borrows its 01.
    dlg.SetDeviceTime(Monitor(2026, 10, 0, 0));
    EXPECT_EQ(dlg.CurrentLines().monitor, "NX-7B:2026/03/09 10:00:01"); // a reading: the rule
    EXPECT_FALSE(dlg.DeviceTimeUnreadable());
}

TEST(DevIdDlg, OnlyAttachedMonitorsCanBeChosen) {
    CExecPrompt prompt;
    CDevIdDlg dlg(prompt);
    // Ids count from 0 and button labels from 1, so ids 1 and 4 enable the buttons labelled 2 and
    // 5. The others must be passed over without touching a button.
    const std::int16_t ids[] = {1, 4, -1, 16, 99}; // monitors 2 and 5, and values no button has
    dlg.SetDeviceList(ids, std::size(ids));
    WhenModal([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "DEV_TYPE");
        for (int i = 0; i < DEVID_BUTTONS; ++i) {
            auto* b = Ctl<QRadioButton>(d, IDC_DEVID_FIRST + i);
            EXPECT_EQ(b->text(), QString::number(i + 1));
            EXPECT_EQ(b->isEnabled(), i == 1 || i == 4) << i;
            EXPECT_FALSE(b->isChecked());
        }
        Ctl<QRadioButton>(d, IDC_DEVID_FIRST + 4)->click();
        Ctl<QPushButton>(d, IDOK)->click();
    });
    EXPECT_EQ(dlg.RunModal(), IDOK);
    // The selection is the id, not the label: the button marked 5 gives 4.
    EXPECT_EQ(dlg.GetSelection(), 4);
}

TEST(DevIdDlg, EscapeCancelsAndOkWithoutChoiceSelectsNothing) {
    CExecPrompt prompt;
    CDevIdDlg dlg(prompt);
    const std::int16_t ids[] = {2, 6};
    dlg.SetDeviceList(ids, 2);
    WhenModal([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_EQ(dlg.RunModal(), IDCANCEL);
    EXPECT_EQ(dlg.GetSelection(), -1);

    WhenModal([](QDialog& d) { Ctl<QPushButton>(d, IDOK)->click(); });
    EXPECT_EQ(dlg.RunModal(), IDOK);
    // IDOK alone does not mean a monitor was chosen. A caller has to check for -1 before using the
    // selection as an id.
    EXPECT_EQ(dlg.GetSelection(), -1);
}

TEST(DevIdDlg, AtMostThirtyTwoIdsAreTaken) {
    CExecPrompt prompt;
    CDevIdDlg dlg(prompt);
    // 32 entries of id 0 fill the limit and the 33rd is the only one naming id 15, so its button
    // stays disabled if the list is cut there. Repeated ids do no more than enable the same
    // button.
    std::int16_t ids[33];
    std::fill(std::begin(ids), std::end(ids), std::int16_t{0});
    ids[32] = 15;
    dlg.SetDeviceList(ids, std::size(ids));
    WhenModal([](QDialog& d) {
        EXPECT_TRUE(Ctl<QRadioButton>(d, IDC_DEVID_FIRST)->isEnabled());
        EXPECT_FALSE(Ctl<QRadioButton>(d, IDC_DEVID_FIRST + 15)->isEnabled());
    });
    EXPECT_EQ(dlg.RunModal(), IDCANCEL);
}
