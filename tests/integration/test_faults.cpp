// Losing the monitor: unplugged or failing during a measurement, with the Animal dialog open.
#include "frame_fixture.h"

#include <atomic>
#include <thread>

#include "device/usb_device.h"
#include "platform/window_property.h"
#include "settings/animal_dlg.h"

namespace {

using FaultTest = FrameFixture;

// Each loss ends the link, saves nothing of the measurement under way, and the link comes
// back when the monitor is plugged in again.
void ExpectLinkBack(FrameFixture& f, CMainFrame& frame) {
    EXPECT_FALSE(frame.HasDevice());
    f.Run(2000);
    EXPECT_EQ(frame.windowTitle().toStdString(), "Tenvra7BU (Not Connected)->1");
    EXPECT_TRUE(f.DataFiles().empty());
    f.m_backend->Replug(0);
    ASSERT_TRUE(f.RunUntil([&] { return frame.IsConnected(); }, 5000));
    EXPECT_EQ(frame.windowTitle().toStdString(), "Tenvra7BU (Connected)->1");
    f.Run(2000);
    EXPECT_TRUE(f.DataFiles().empty());
    EXPECT_EQ(frame.Layout(), LAYOUT_WAVE);
}

TEST_F(FaultTest, UnplugDuringAMeasurementClosesTheAnimalDialogAsCancelled) {
    AddMonitor(0);
    Connect();
    Run(1000);
    Command(ID_DEV_START);
    ASSERT_TRUE(RunUntil([&] { return m_frame->DevState() == DEV_STATE_RECORD; }, 20000));

    bool closedByTheLoss = false;
    std::size_t commandsAtLoss = 0;
    QueueModal([&](QDialog& dialog) {
        auto& animal = dynamic_cast<CAnimalDlg&>(dialog);
        commandsAtLoss = Commands().size();
        m_backend->Unplug(0);
        RunUntil([&] { return !m_frame->HasDevice(); }, 3000);
        closedByTheLoss = !animal.IsRunning();
        return IDOK; // what the user pressed no longer matters
    });
    Command(ID_DEV_ANIMAL);
    EXPECT_TRUE(closedByTheLoss);
    EXPECT_EQ(Commands().size(), commandsAtLoss); // nothing went to the lost monitor
    EXPECT_EQ(m_doc->VersionRead(), 0);
    ExpectLinkBack(*this, *m_frame);
}

TEST_F(FaultTest, AReadErrorDuringAMeasurementTearsTheLinkDown) {
    AddMonitor(0);
    Connect();
    Run(1000);
    Command(ID_DEV_START);
    ASSERT_TRUE(RunUntil([&] { return m_frame->DevState() == DEV_STATE_RECORD; }, 20000));
    m_backend->Monitor(0).InjectDeviceError(false); // the reset fails: dead until replugged
    ASSERT_TRUE(RunUntil([&] { return !m_frame->HasDevice(); }, 3000));
    ExpectLinkBack(*this, *m_frame);
}

TEST_F(FaultTest, AVersionTextFillingThePacketIsTakenWhole) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    std::vector<std::uint8_t> packet(PACKET_SIZE, 'A');
    packet[0] = PKT_DEV_VER;
    monitor.InjectPacket(packet);
    Run(1000);
    EXPECT_EQ(m_app.m_monitorVersion, std::string(PACKET_SIZE - 1, 'A'));
    EXPECT_TRUE(m_frame->IsConnected());
}

TEST_F(FaultTest, ClosingTheWindowSendsLinkBeforeTheThreadsStop) {
    AddMonitor(0);
    Connect();
    Run(1000);
    m_trace->Clear();
    m_frame->close();
    const auto events = m_trace->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "cmd 254");
    EXPECT_NE(std::find(events.begin(), events.end(), "cancel"), events.end());
    EXPECT_EQ(m_backend->Monitor(0).LinkCommands(), 2); // at the open and at the close
    EXPECT_EQ(m_frame->WindowPropertyValue(), 256);
    EXPECT_TRUE(ListWindowProperties(m_root).empty());
}

// A control transfer the monitor holds (the status thread's poll, or the close's own link
// command) when the window closes: the close cancels it instead of waiting out the transfer
// limit, and ends while the hold is still in place.
void CloseWhileATransferIsHeld(FrameFixture& f, bool pollHeld) {
    f.AddMonitor(0);
    f.Connect();
    f.Run(1000);
    CSimMonitor& monitor = f.m_backend->Monitor(0);
    const int links = monitor.LinkCommands();
    f.m_trace->FailStatusPolls(!pollHeld);
    monitor.HoldControl(1);
    if (pollHeld) {
        ASSERT_TRUE(f.PumpUntil([&] { return monitor.HeldControls() == 1; }, 30000));
    }
    f.m_trace->Clear();
    // The hold never ends by itself: a close that waits for it is let go after a long while
    // and fails the test instead of hanging it.
    CEvent closed(true, false);
    std::atomic<bool> released{false};
    std::thread guard([&] {
        if (closed.Wait(30000) != WAIT_OBJECT_0) {
            released = true;
            monitor.ReleaseControl();
        }
    });
    f.m_frame->close();
    const int heldAfterClose = monitor.HeldControls();
    closed.Set();
    guard.join();
    monitor.ReleaseControl();
    EXPECT_FALSE(released.load()) << "the close waited for the held transfer";
    EXPECT_EQ(heldAfterClose, 0);
    EXPECT_FALSE(f.m_frame->RunsLinkThreads());
    EXPECT_EQ(monitor.LinkCommands(), links); // the link command of the close did not arrive
    const auto events = f.m_trace->Events();
    // Tried only when the command lock could be had.
    EXPECT_EQ(std::find(events.begin(), events.end(), "cmd 254") != events.end(), !pollHeld);
    EXPECT_TRUE(ListWindowProperties(f.m_root).empty()); // the rest of the close ran
}

TEST_F(FaultTest, ClosingTheWindowWhileTheStatusPollHangsCancelsIt) {
    CloseWhileATransferIsHeld(*this, true);
}

TEST_F(FaultTest, ClosingTheWindowWhileItsLinkCommandHangsCancelsIt) {
    CloseWhileATransferIsHeld(*this, false);
}

} // namespace

namespace {

// The window closed while one of the set-up dialogs is open, the dialog then taken or
// cancelled as it ends: the close still tells the monitor and joins the threads, and what
// the dialog does after it finds nothing half torn down.
struct CCloseUnderDialog {
    UINT command;
    int answer;
};

class CloseUnderDialogTest : public FrameFixture,
                             public ::testing::WithParamInterface<CCloseUnderDialog> {};

TEST_P(CloseUnderDialogTest, TheCloseEndsCleanlyAndTellsTheMonitor) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    bool opened = false;
    QueueModal([&](QDialog&) {
        opened = true;
        Run(200); // the monitor's answers reach the open dialog first
        m_frame->close();
        return GetParam().answer;
    });
    Command(GetParam().command);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(m_frame->RunsLinkThreads());
    EXPECT_EQ(monitor.LinkCommands(), 2); // at the open and at the close
    EXPECT_TRUE(ListWindowProperties(m_root).empty());
}

INSTANTIATE_TEST_SUITE_P(SetUpDialogs, CloseUnderDialogTest,
                         ::testing::Values(CCloseUnderDialog{ID_DEV_ANIMAL, IDOK},
                                           CCloseUnderDialog{ID_DEV_ANIMAL, IDCANCEL},
                                           CCloseUnderDialog{ID_DEV_MENU, IDOK},
                                           CCloseUnderDialog{ID_DEV_MENU, IDCANCEL},
                                           CCloseUnderDialog{ID_SETTING_MONITOR, IDOK},
                                           CCloseUnderDialog{ID_SETTING_MONITOR, IDCANCEL},
                                           CCloseUnderDialog{ID_DEV_CLOCK, IDOK},
                                           CCloseUnderDialog{ID_DEV_CLOCK, IDCANCEL},
                                           CCloseUnderDialog{ID_SETTING_TIMER, IDOK},
                                           CCloseUnderDialog{ID_SETTING_TIMER, IDCANCEL}));

} // namespace
