// The commands that open dialogs and change the monitor, worked as a user would.
#include "frame_fixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <thread>

#include "data/data_file.h"
#include "device/usb_device.h"
#include "settings/animal_dlg.h"
#include "settings/date_time_dlg.h"
#include "settings/dev_id_dlg.h"
#include "settings/menu_dlg.h"
#include "settings/monitor_dlg.h"
#include "timer/timer_mode_dlg.h"
#include "views/history_view.h"
#include "views/information_view.h"
#include "views/wave_view.h"

namespace {

using CommandTest = FrameFixture;

template <class T> T* Control(QDialog& dialog, int id) {
    return dialog.findChild<T*>(QString::number(id));
}

TEST_F(CommandTest, TheAnimalCommandSendsWhatTheUserTyped) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    QueueModal([&](QDialog& dialog) {
        Run(200); // the monitor's record arrives and fills the dialog first
        Control<QLineEdit>(dialog, IDC_ANIMAL_ANIMAL_NO)->setText("0123");
        Control<QLineEdit>(dialog, IDC_ANIMAL_COMMENT)->setText("after lunch");
        dialog.accept();
        return IDOK;
    });
    Command(ID_DEV_ANIMAL);
    EXPECT_EQ(monitor.GetAnimalInfo().animalNo, "0123");
    EXPECT_EQ(monitor.GetAnimalInfo().comment, "after lunch");
    EXPECT_EQ(Pane(PANE_ANIMAL), "Animal No:0123");
    EXPECT_EQ(m_doc->Pref().GetComment(), "after lunch");
    // The reader goes on with the live stream.
    const int before = m_doc->WritePos();
    Run(600);
    EXPECT_NE(m_doc->WritePos(), before);
}

TEST_F(CommandTest, TheAnimalDialogAndTheDataFileTakeWhatAnotherCopyLeftInTheProfile) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    // Another copy started without a monitor number keeps its settings in the same section.
    CPreference other(m_profile, m_root, PREF_SECTION_NO);
    other.SetIdNo("222");
    other.SetComment("from the other copy");
    other.SaveAnimalSetting();
    QString shownNumber, shownComment;
    QueueModal([&](QDialog& dialog) {
        shownNumber = Control<QLineEdit>(dialog, IDC_ANIMAL_ANIMAL_NO)->text();
        shownComment = Control<QLineEdit>(dialog, IDC_ANIMAL_COMMENT)->text();
        dialog.accept(); // before the monitor's record arrives
        return IDOK;
    });
    Command(ID_DEV_ANIMAL);
    EXPECT_EQ(shownNumber, "222");
    EXPECT_EQ(shownComment, "from the other copy");
    const std::string section = m_doc->Pref().SectionName();
    EXPECT_EQ(m_profile.GetString(section, "ID_NO", ""), "222"); // not the text of the start
    EXPECT_EQ(monitor.GetAnimalInfo().animalNo, "222");
    Run(1000);

    // The other copy changes the animal while this one measures.
    other.SetIdNo("333");
    other.SetComment("changed meanwhile");
    other.SaveAnimalSetting();
    ASSERT_TRUE(Measure());
    ASSERT_TRUE(RunUntil([&] { return !m_doc->LastDataFile().empty(); }, 5000));
    CDataFileContent content;
    std::string error;
    ASSERT_TRUE(ReadDataFile(m_doc->LastDataFile(), content, error)) << error;
    EXPECT_EQ(content.animal, "333");
    EXPECT_EQ(content.comment, "changed meanwhile");
    ASSERT_EQ(m_frame->Session().Count(), 1u);
    EXPECT_EQ(m_frame->Session().Record(0).animal, "333");
    EXPECT_EQ(Pane(PANE_ANIMAL), "Animal No:333");
}

// Waits in real time without handling a message: what the reader does on its own.
bool ReaderReaches(CTraceBackend& trace, int packets, int realMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (trace.PacketsRead() < packets && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return trace.PacketsRead() >= packets;
}

TEST_F(CommandTest, TheAnimalCommandLetsTheReaderOnOnlyWhenItHeldThePacket) {
    AddMonitor(0);
    Connect();
    Run(1000);
    const int before = m_trace->PacketsRead();
    int taken = 0;
    QueueModal([&](QDialog&) {
        // Packets pile up while the dialog is open: the reader takes one, posts it and
        // waits until the frame has taken it.
        m_simClock.AdvanceMs(400);
        EXPECT_TRUE(ReaderReaches(*m_trace, before + 1, 5000));
        taken = m_trace->PacketsRead();
        return IDCANCEL;
    });
    Command(ID_DEV_ANIMAL);
    // The dialog opens when the monitor has answered the request for the record.
    ASSERT_TRUE(PumpUntil([&] { return taken != 0; }, 5000));
    // The command ends after its pauses; the packet posted while the dialog was open is
    // handled by its own message (whose acknowledgement lets the reader on), and the
    // command's end lets go of nothing it did not hold.
    Run(200);
    EXPECT_FALSE(m_frame->HoldsReader());
    EXPECT_GT(m_trace->PacketsRead(), taken);
}

TEST_F(CommandTest, TheMenuCommandWritesTheSettingsAndShowsTheClockWhenTimeIsOn) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    ASSERT_EQ(monitor.Menu().switches & (1u << 5), 0u);
    QueueModal([&](QDialog& dialog) {
        EXPECT_NE(dynamic_cast<CMenuDlg*>(&dialog), nullptr);
        Control<QAbstractButton>(dialog, IDC_MENU_TIME)->setChecked(true);
        dialog.accept();
        return IDOK;
    });
    bool clockShown = false;
    QueueModal([&](QDialog& dialog) {
        clockShown = dynamic_cast<CDateTimeDlg*>(&dialog) != nullptr;
        return IDCANCEL;
    });
    Command(ID_DEV_MENU);
    EXPECT_NE(monitor.Menu().switches & (1u << 5), 0u);
    EXPECT_TRUE(clockShown);
    EXPECT_EQ(m_doc->m_menu.words[MENU_TIME], 1);
}

TEST_F(CommandTest, SetClockPutsTheComputersTimeIntoTheMonitor) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    m_wallClock.Advance(3600 * 5 + 17); // the computer's clock is ahead of the monitor's
    DeviceClock shown;
    QueueModal([&](QDialog& dialog) {
        Control<QAbstractButton>(dialog, IDC_DT_SET_CLOCK)->click();
        Pump(); // the clock is set and read back on the request thread
        shown = static_cast<CDateTimeDlg&>(dialog).DeviceTime();
        return IDOK;
    });
    Command(ID_DEV_CLOCK);
    const CLocalTime pc = m_wallClock.LocalNow();
    DeviceClock expected;
    expected.year = pc.year;
    expected.month = pc.month;
    expected.day = pc.day;
    expected.hour = pc.hour;
    expected.minute = pc.minute;
    expected.second = pc.second;
    EXPECT_NEAR(static_cast<double>(monitor.ClockSeconds()),
                static_cast<double>(SimClockSeconds(expected)), 1.0);
    EXPECT_EQ(shown.hour, pc.hour); // read back into the dialog
}

TEST_F(CommandTest, TheClockDialogShowsOnlyWhatTheMonitorsClockSaid) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    // A record of zeros holds no valid date: day 0 of month 0.
    const std::uint8_t noDate[DEVICE_CLOCK_SIZE] = {};
    const QString zeros = "NX-7B:   0/00/00 00:00:00";
    std::vector<QString> lines;
    auto line = [&](QDialog& dialog) {
        lines.push_back(static_cast<CDateTimeDlg&>(dialog).CurrentLines().monitor);
    };
    // The first read fails: zeros, not a date of the program's making.
    monitor.FailClockReads(1);
    QueueModal([&](QDialog& dialog) {
        line(dialog);
        monitor.AnswerClockWith(noDate, 1);
        Run(1000); // the clock timer reads a record without a date
        line(dialog);
        Run(1000); // and then the clock itself
        line(dialog);
        const DeviceClock read = static_cast<CDateTimeDlg&>(dialog).DeviceTime();
        monitor.FailClockReads(1);
        Run(1000); // a failed read keeps the last reading
        const DeviceClock kept = static_cast<CDateTimeDlg&>(dialog).DeviceTime();
        EXPECT_EQ(SimClockSeconds(kept), SimClockSeconds(read));
        line(dialog);
        return IDOK;
    });
    Command(ID_DEV_CLOCK);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], zeros);
    EXPECT_EQ(lines[1], kClockUnreadableLine);
    EXPECT_EQ(lines[2].left(8), "NX-7B:20");
    EXPECT_EQ(lines[3].left(8), "NX-7B:20");

    // The next run starts with the last reading when its first read fails, and shows an
    // unreadable record as such.
    lines.clear();
    monitor.FailClockReads(1);
    QueueModal([&](QDialog& dialog) {
        line(dialog);
        return IDOK;
    });
    Command(ID_DEV_CLOCK);
    monitor.AnswerClockWith(noDate, 1);
    QueueModal([&](QDialog& dialog) {
        line(dialog);
        return IDOK;
    });
    Command(ID_DEV_CLOCK);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].left(8), "NX-7B:20");
    EXPECT_EQ(lines[1], kClockUnreadableLine);
}

TEST_F(CommandTest, AClockCommandWhileTheClockIsShownChangesNothing) {
    AddMonitor(0);
    Connect();
    QueueModal([&](QDialog&) {
        // From outside, through the window property, while the dialog is open.
        const std::size_t sent = Commands().size();
        Command(ID_DEV_CLOCK);
        EXPECT_TRUE(m_timers.IsTimerSet(TIMER_CLOCK)); // the shown clock still runs
        EXPECT_FALSE(m_frame->IsConnected());          // live data still wait for it
        EXPECT_EQ(Commands().size(), sent);
        return IDOK;
    });
    Command(ID_DEV_CLOCK);
    const auto titles = ModalTitles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Date&Time"), 1);
    EXPECT_FALSE(m_timers.IsTimerSet(TIMER_CLOCK));
    EXPECT_TRUE(m_frame->IsConnected());
}

TEST_F(CommandTest, TheMonitorCommandRepaintsThePanesInTheNewColours) {
    StartFrame();
    Pump();
    const QImage before = m_frame->WaveView()->grab().toImage();
    QueueModal([&](QDialog& dialog) {
        Control<QAbstractButton>(dialog, IDC_MON_BACK_BLACK)->click();
        dialog.accept();
        return IDOK;
    });
    m_frame->RunCommand(ID_SETTING_MONITOR);
    Pump();
    const QImage after = m_frame->WaveView()->grab().toImage();
    EXPECT_EQ(m_doc->Pref().GetBackColor(), RGB(0, 0, 0));
    EXPECT_NE(before.pixel(before.width() - 2, 2), after.pixel(after.width() - 2, 2));
    EXPECT_EQ(QColor(after.pixel(after.width() - 2, 2)), QColor(Qt::black));
}

TEST_F(CommandTest, TheTimerCommandTakesTheScheduleTheUserConfirmed) {
    StartFrame();
    QueueModal([&](QDialog& dialog) {
        auto* cell = Control<QLineEdit>(dialog, IDC_TM_INTERVAL);
        cell->setText("5:30");
        cell->setModified(true); // as typing leaves it
        dialog.accept();
        return IDOK;
    });
    m_frame->RunCommand(ID_SETTING_TIMER);
    TimerList list{};
    m_doc->GetTimerList(list);
    EXPECT_EQ(list[0], 330);
}

TEST_F(CommandTest, SweepInViewRestartsTheSweepWithTheOtherWidth) {
    AddMonitor(0);
    Connect();
    Run(1000);
    const int span = m_frame->WaveView()->Span();
    const std::size_t before = Commands().size();
    Command(ID_DEV_SWEEP);
    EXPECT_NE(m_frame->WaveView()->Span(), span);
    EXPECT_EQ(Commands().back(), CR_RESTARTVIEW);
    EXPECT_EQ(Commands().size(), before + 1);
    EXPECT_TRUE(m_doc->LiveEnabled());
    Run(2000);
    EXPECT_GT(m_frame->WaveView()->NextCol(), 0); // drawing again from the new sweep
}

TEST_F(CommandTest, SeveralMonitorsAskWhichToUse) {
    AddMonitor(2);
    AddMonitor(5);
    QueueModal([&](QDialog& dialog) {
        EXPECT_NE(dynamic_cast<CDevIdDlg*>(&dialog), nullptr);
        Control<QAbstractButton>(dialog, IDC_DEVID_FIRST + 5)->setChecked(true);
        dialog.accept();
        return IDOK;
    });
    Connect();
    EXPECT_EQ(Title(), "Tenvra7BU (Connected)->6");
}

TEST_F(CommandTest, TheIdMenuPacketIsShownAndTheStreamGoesOn) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(500);
    m_prompt.ClearAsks();
    monitor.InjectBadPacket(ESimBadPacket::Type1);
    Run(200);
    EXPECT_EQ(m_prompt.MessageTexts(), std::vector<std::string>{"ID_MENU"});
    const int before = m_doc->WritePos();
    Run(1000);
    EXPECT_NE(m_doc->WritePos(), before);
}

TEST_F(CommandTest, AMissingHeaterIsShownInTheStatusBar) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    // The pane shows a change of the heater: the first record (heater present) comes first.
    ASSERT_TRUE(PumpUntil([&] { return Pane(PANE_HEATER) == "---"; }, 30000));
    monitor.SetHeaterPresent(false);
    // The status thread polls on its own, about twice a second of real time; the bound is only
    // a guard against a hang, generous for a loaded machine.
    EXPECT_TRUE(PumpUntil([&] { return Pane(PANE_HEATER) == "Check heater"; }, 30000));
    monitor.SetHeaterPresent(true);
    EXPECT_TRUE(PumpUntil([&] { return Pane(PANE_HEATER) == "---"; }, 30000));
}

} // namespace

namespace {

// A key as the user presses it in a pane: press and release through the application, so
// that shortcuts get their turn first.
void PressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    QCoreApplication::processEvents();
}

TEST_F(CommandTest, KeysHeldWithCtrlOrAltAreNotThePanesKeys) {
    AddMonitor(0);
    Connect();
    Run(1000);
    m_frame->activateWindow();
    QWidget* wave = m_frame->WaveView();
    const int span = m_frame->WaveView()->Span();
    const std::size_t before = Commands().size();
    const std::size_t dialogs = ModalTitles().size();
    PressKey(wave, Qt::Key_S, Qt::ControlModifier);
    PressKey(wave, Qt::Key_Space, Qt::AltModifier);
    PressKey(m_frame->HistoryView(), Qt::Key_M, Qt::ControlModifier);
    PressKey(m_frame->InformationView(), Qt::Key_Return, Qt::ControlModifier);
    Run(200);
    EXPECT_EQ(m_frame->WaveView()->Span(), span); // no sweep
    EXPECT_EQ(Commands().size(), before);         // nothing sent to the monitor
    EXPECT_EQ(ModalTitles().size(), dialogs);     // and no Menu dialog
    PressKey(wave, Qt::Key_S, Qt::NoModifier); // S alone still sweeps
    Run(200);
    EXPECT_NE(m_frame->WaveView()->Span(), span);
}

TEST_F(CommandTest, TheFileMenuHasTheDesktopsShortcutsAndTheButtonsNameTheirKeys) {
    StartFrame();
    const struct {
        UINT id;
        const char* keys;
    } shortcuts[] = {
        {ID_FILE_OPEN_DATA, "Ctrl+O"}, {ID_FILE_EXPORT_HISTORY, "Ctrl+E"}, {ID_APP_EXIT, "Ctrl+Q"}};
    for (const auto& s : shortcuts) {
        EXPECT_EQ(m_frame->Action(s.id)->shortcut(), QKeySequence(s.keys)) << s.keys;
    }
    m_frame->activateWindow();
    PressKey(m_frame->WaveView(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(m_prompt.Asks().size(), 1u);
    EXPECT_EQ(m_prompt.Asks()[0].kind, CPromptAsk::OpenFile);
    EXPECT_EQ(m_prompt.Asks()[0].text, "Open Data File");

    const struct {
        UINT id;
        const char* tip;
    } tips[] = {
        {ID_DEV_START, "Start/Stop (Enter)"},
        {ID_DEV_UP, "Up (Up arrow)"},
        {ID_DEV_DOWN, "Down (Down arrow)"},
        {ID_DEV_MENU, "Menu (M, numeric-pad minus)"},
        {ID_DEV_ANIMAL, "Animal (B, numeric-pad 2)"},
        {ID_DEV_SWEEP, "Sweep speed (Space, S, F4)"},
    };
    for (const auto& t : tips) {
        EXPECT_EQ(m_frame->Action(t.id)->toolTip().toStdString(), t.tip);
    }
}

} // namespace
