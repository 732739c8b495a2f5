// Start-up and the connection cycle against the simulated monitor.
#include "frame_fixture.h"

#include <QAbstractButton>

#include "device/usb_access_text.h"
#include "device/usb_device.h"
#include "settings/animal_dlg.h"
#include "settings/date_time_dlg.h"
#include "settings/dev_id_dlg.h"

namespace {

using ConnectTest = FrameFixture;

// Each Run(1000) moves virtual time by one second in 20 ms steps, which is one connect tick. The
// checks between the calls pin what belongs to which tick: after the first the device is open but
// not yet connected.
TEST_F(ConnectTest, ConnectedAtTheSecondConnectTick) {
    AddMonitor(0);
    StartFrame();
    EXPECT_EQ(Title(), "Tenvra7BU (Not Connected)->1");
    Run(1000); // first tick: open, link, version request
    EXPECT_TRUE(m_frame->HasDevice());
    EXPECT_FALSE(m_frame->IsConnected());
    Run(1000); // second tick: set-up
    EXPECT_TRUE(m_frame->IsConnected());
    EXPECT_EQ(Title(), "Tenvra7BU (Connected)->1");
    EXPECT_EQ(m_backend->Monitor(0).PcVersion(), "Tenvra7BU1, 0, 2, 0");
    EXPECT_EQ(m_app.m_monitorVersion, SIM_DEFAULT_VERSION);
    // The property is 256 plus the monitor's number, here 0. The title counts from one instead, so
    // the same monitor reads "->1".
    EXPECT_EQ(m_frame->WindowPropertyValue(), 256);
}

} // namespace

namespace {

// The cast is made on the pointer, so another kind of dialog gives null and the answer false, not
// an exception.
bool IsAnimalDialog(QDialog& dialog) {
    return dynamic_cast<CAnimalDlg*>(&dialog) != nullptr;
}

TEST_F(ConnectTest, AMonitorThatNeverAnswersIsClosedAtTheSixthRequest) {
    CSimMonitor& monitor = AddMonitor(0);
    // With -1 none of the requests below is answered; 0, set further down, lets the next one
    // through.
    monitor.SetUnansweredVersionRequests(-1);
    StartFrame();
    for (int tick = 1; tick <= 5; ++tick) {
        // One tick sends one request, so the count equals the tick number while the device stays
        // open through the fifth.
        Run(1000);
        EXPECT_TRUE(m_frame->HasDevice()) << "tick " << tick;
        EXPECT_EQ(monitor.VersionRequests(), tick);
    }
    // The sixth request and the closing fall within the same tick: the request is counted, yet the
    // device is already gone when Run returns.
    Run(1000);
    EXPECT_EQ(monitor.VersionRequests(), 6);
    EXPECT_FALSE(m_frame->HasDevice());
    EXPECT_EQ(Title(), "Tenvra7BU (Not Connected)->1");
    // The single monitor is taken again: the search goes on and the next answer connects.
    monitor.SetUnansweredVersionRequests(0);
    ASSERT_TRUE(RunUntil([&] { return m_frame->IsConnected(); }, 5000));
}

TEST_F(ConnectTest, AMonitorInAdjustGetsNeitherClockNorAnimalDialog) {
    CSimMonitor& monitor = AddMonitor(0);
    DeviceMenu menu = monitor.Menu();
    // With the switch on, set-up would show the clock in another state, so the empty list of
    // dialogs below is due to adjust and not to the menu.
    menu.switches |= 1u << 5; // TIME
    monitor.SetMenu(menu);
    // The state has to be entered before Connect, because set-up decides about its dialogs while
    // Connect runs.
    monitor.EnterState(DEV_STATE_ADJUST);
    Connect();
    Run(2000);
    EXPECT_TRUE(ModalTitles().empty());
    EXPECT_EQ(monitor.State(), DEV_STATE_ADJUST);
    EXPECT_EQ(Pane(PANE_STATE), "adjust");
    for (UINT id : {ID_DEV_START, ID_DEV_UP, ID_DEV_DOWN, ID_DEV_MENU, ID_DEV_ANIMAL,
                    ID_DEV_SWEEP}) {
        EXPECT_FALSE(m_frame->IsCommandEnabled(id)) << id;
    }
    EXPECT_TRUE(m_frame->IsCommandEnabled(ID_SETTING_MONITOR));
}

TEST_F(ConnectTest, SetUpShowsTheClockWhenTheTimeSwitchIsOn) {
    CSimMonitor& monitor = AddMonitor(0);
    DeviceMenu menu = monitor.Menu();
    menu.switches |= 1u << 5;
    monitor.SetMenu(menu);
    DeviceClock shown;
    // Starts as true so that the test fails if the handler never runs.
    bool linkReadyInside = true;
    QueueModal([&](QDialog& dialog) {
        auto* clock = dynamic_cast<CDateTimeDlg*>(&dialog);
        EXPECT_NE(clock, nullptr);
        if (clock != nullptr) {
            shown = clock->DeviceTime();
        }
        linkReadyInside = m_frame->IsConnected();
        return IDCANCEL;
    });
    Connect();
    const auto titles = ModalTitles();
    // Only the clock has a handler queued. Cancelling it does not end set-up, which goes on to at
    // least one more dialog.
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles[0], "Date&Time");
    EXPECT_FALSE(linkReadyInside); // live packets are not processed meanwhile
    EXPECT_EQ(shown.year, 2027);
}

TEST_F(ConnectTest, TheAnimalDialogOfSetUpIsFilledByThePacketThatArrivesWhileItIsOpen) {
    CSimMonitor& monitor = AddMonitor(0);
    AnimalInfo info;
    info.animalNo = "042";
    info.studyNo = "007";
    info.comment = "left cage";
    monitor.SetAnimalInfo(info);
    std::string shownNumber;
    std::string shownComment;
    QueueModal([&](QDialog& dialog) {
        EXPECT_TRUE(IsAnimalDialog(dialog));
        // Packets are delivered only while virtual time moves, so the handler has to run the clock
        // itself before it reads the dialog's fields.
        Run(200); // the answer to the animal request arrives
        auto& animal = static_cast<CAnimalDlg&>(dialog);
        shownNumber = animal.m_idNo;
        shownComment = animal.m_comment;
        return IDCANCEL;
    });
    Connect();
    EXPECT_EQ(shownNumber, "042");
    EXPECT_EQ(shownComment, "left cage");
    // The dialog was cancelled, so the number in the pane comes from the monitor's record and not
    // from a confirmed entry.
    EXPECT_EQ(Pane(PANE_ANIMAL), "Animal No:042");
    // The held packet was released when set-up ended: the live stream goes on.
    const int before = m_doc->WritePos();
    Run(1000);
    EXPECT_NE(m_doc->WritePos(), before);
}

TEST_F(ConnectTest, TwoMonitorsWithTheSameNumberShowError130) {
    AddMonitor(2);
    AddMonitor(2);
    StartFrame();
    // Three ticks, one more than a connection needs, so a device that is still missing was refused
    // and not just late.
    Run(3000);
    EXPECT_EQ(Pane(PANE_ERROR), "Have found repeat device ID. Please to check device ID. ");
    EXPECT_FALSE(m_frame->HasDevice());
}

TEST_F(ConnectTest, ASecondMonitorPluggedInDoesNotDisturbTheFirst) {
    AddMonitor(0);
    Connect();
    CUsbDevice* device = m_frame->Device();
    const std::size_t modals = ModalTitles().size();
    AddMonitor(5);
    Run(3000);
    EXPECT_TRUE(m_frame->IsConnected());
    // The list of numbers grows to two, but the device object is still the one from before the
    // second monitor came.
    EXPECT_EQ(m_frame->Device(), device);
    EXPECT_EQ(ModalTitles().size(), modals);
    EXPECT_EQ(m_doc->m_devIds.size(), 2u);
    EXPECT_EQ(Title(), "Tenvra7BU (Connected)->1");
}

TEST_F(ConnectTest, ASingleMonitorOfAnyNumberIsFound) {
    AddMonitor(4);
    Connect();
    EXPECT_EQ(Title(), "Tenvra7BU (Connected)->5");
    // Number 4 gives 260 here and "->5" in the title.
    EXPECT_EQ(m_frame->WindowPropertyValue(), 256 + 4);
}

TEST_F(ConnectTest, AccessDeniedIsShownOnceAndTheSearchGoesOn) {
    AddMonitor(0);
    m_backend->SetAccessDenied(0, true);
    StartFrame();
    Run(3000);
    EXPECT_FALSE(m_frame->HasDevice());
    EXPECT_EQ(Pane(PANE_ERROR), UsbAccessDeniedText());
    EXPECT_TRUE(m_prompt.MessageTexts().empty()); // no box, once a second or otherwise
    // Access returns without a replug, so it is the repeated attempt to open that connects and
    // clears the error pane.
    m_backend->SetAccessDenied(0, false);
    ASSERT_TRUE(RunUntil([&] { return m_frame->IsConnected(); }, 5000));
    EXPECT_EQ(Pane(PANE_ERROR), "---");
}

TEST_F(ConnectTest, WithoutHotplugReportsAMonitorPluggedInLaterIsFound) {
    // Set before StartFrame, which does the first enumeration. With no report of the later
    // plug-in, the frame has to notice the monitor by itself.
    m_backend->SetHotplugFails(true);
    StartFrame();
    Run(2000);
    EXPECT_FALSE(m_frame->HasDevice());
    AddMonitor(0);
    ASSERT_TRUE(RunUntil([&] { return m_frame->IsConnected(); }, 10000));
}

TEST_F(ConnectTest, WithoutHotplugReportsTheDeviceIdDialogIsNotAskedAgainWhileItIsOpen) {
    m_backend->SetHotplugFails(true);
    AddMonitor(0);
    AddMonitor(1);
    std::size_t asked = 0;
    QueueModal([&](QDialog&) {
        // The timers go on firing inside the open dialog. A second question would be counted in
        // the titles and make asked 2.
        Run(7000); // the user takes a while to choose
        asked = ModalTitles().size();
        return IDCANCEL;
    });
    StartFrame();
    // The dialog opens within StartFrame, so asked is already set here. Cancelling it leaves the
    // first monitor, number 0, in use.
    EXPECT_EQ(asked, 1u);
    ASSERT_TRUE(RunUntil([&] { return m_frame->IsConnected(); }, 5000));
    EXPECT_EQ(Title(), "Tenvra7BU (Connected)->1");
}

TEST_F(ConnectTest, WithoutHotplugReportsAMonitorChosenAfterItWasUnpluggedGivesWay) {
    m_backend->SetHotplugFails(true);
    AddMonitor(0);
    AddMonitor(1);
    QueueModal([&](QDialog& dialog) {
        m_backend->Unplug(1);
        Run(4000); // re-synchronised while the dialog is open
        // The choice is number 1, which is no longer there when the dialog is accepted; the frame
        // then falls back to number 0, shown as "->1".
        dialog.findChild<QAbstractButton*>(QString::number(IDC_DEVID_FIRST + 1))->setChecked(true);
        dialog.accept();
        return IDOK;
    });
    StartFrame();
    ASSERT_TRUE(RunUntil([&] { return m_frame->IsConnected(); }, 10000));
    EXPECT_EQ(Title(), "Tenvra7BU (Connected)->1");
}

TEST_F(ConnectTest, WithoutHotplugReportsTheSearchIsNotRestartedWhileTheListStaysTheSame) {
    m_backend->SetHotplugFails(true);
    AddMonitor(0);
    AddMonitor(1);
    m_backend->SetAccessDenied(0, true);
    StartFrame(); // the Device ID dialog is cancelled: the first monitor, which refuses
    Run(10000);
    // Some ten failed attempts to open have passed by now. A restarted search would have asked for
    // the monitor again and added a title.
    EXPECT_EQ(ModalTitles().size(), 1u);
    EXPECT_EQ(Pane(PANE_ERROR), UsbAccessDeniedText());
    m_backend->SetAccessDenied(0, false);
    ASSERT_TRUE(RunUntil([&] { return m_frame->IsConnected(); }, 5000));
}

} // namespace

namespace {

TEST_F(ConnectTest, LosingTheMonitorWhileTheClockOfSetUpIsOpenEndsTheSetUp) {
    CSimMonitor& monitor = AddMonitor(0);
    DeviceMenu menu = monitor.Menu();
    menu.switches |= 1u << 5; // TIME
    monitor.SetMenu(menu);
    bool closed = false;
    QueueModal([&](QDialog& dialog) {
        // A cast of a reference throws if the dialog is of another type, so the lines below always
        // have the clock.
        auto& clock = dynamic_cast<CDateTimeDlg&>(dialog);
        m_backend->Unplug(0);
        // The loss is handled while the handler is still running, nested in the open dialog, which
        // must be closed by the program before the handler returns.
        RunUntil([&] { return !m_frame->HasDevice(); }, 3000);
        closed = !clock.IsRunning();
        // IDOK must not carry set-up on, since the monitor went away while the dialog was open.
        return IDOK;
    });
    StartFrame();
    Run(3000);
    EXPECT_TRUE(closed);
    EXPECT_EQ(ModalTitles(), std::vector<std::string>{"Date&Time"}); // no Animal dialog after
    EXPECT_FALSE(m_frame->IsConnected());
    EXPECT_FALSE(m_timers.IsTimerSet(TIMER_STATE));
    // The same monitor comes back, and a full connection shows that the broken-off set-up left
    // nothing that blocks the next one.
    m_backend->Replug(0);
    ASSERT_TRUE(RunUntil([&] { return m_frame->IsConnected(); }, 5000));
}

} // namespace
