// Measurements and the commands of the session, against the simulated monitor.
#include "frame_fixture.h"

#include "data/data_file.h"
#include "device/usb_device.h"
#include "frame/frame_texts.h"
#include "settings/menu_dlg.h"
#include "settings/monitor_setting.h"
#include "views/history_view.h"
#include "views/wave_view.h"

namespace {

using SessionTest = FrameFixture;

TEST_F(SessionTest, AMeasurementFromStartToItsDataFile) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    ASSERT_EQ(m_frame->Layout(), LAYOUT_WAVE);
    Run(1000);
    EXPECT_EQ(Pane(PANE_STATE), "View");

    const std::size_t sentBefore = Commands().size();
    Command(ID_DEV_START);
    EXPECT_EQ(m_doc->GetPhase(), PHASE_REQUESTED);
    ASSERT_TRUE(RunUntil([&] { return m_frame->DevState() == DEV_STATE_RECORD; }, 20000));
    EXPECT_FALSE(m_frame->IsCommandEnabled(ID_DEV_SWEEP));
    EXPECT_TRUE(m_frame->IsCommandEnabled(ID_DEV_START));
    EXPECT_TRUE(m_frame->IsCommandEnabled(ID_DEV_ANIMAL));
    ASSERT_TRUE(RunUntil([&] { return m_frame->Layout() == LAYOUT_RESULT; }, 60000));
    EXPECT_EQ(m_doc->GetPhase(), PHASE_RESULT);
    EXPECT_EQ(m_doc->GetDrawMode(), 1);
    // Press, Record, Result: the state changes on the way ask nothing of the monitor.
    Run(2000);
    EXPECT_EQ(Pane(PANE_STATE), "Result");
    EXPECT_EQ(Commands().size(), sentBefore + 1);

    CSimRecording rec;
    ASSERT_TRUE(monitor.LastRecording(rec));
    EXPECT_EQ(m_doc->Result().GetSbp(), rec.result.sbp);
    EXPECT_EQ(m_doc->ResultRate(), rec.result.rate);

    // One history row with the result's values.
    CHistoryView& history = *m_frame->HistoryView();
    ASSERT_EQ(history.RowCount(), 1);
    EXPECT_EQ(history.CellText(0, 1).toInt(), rec.result.rate);
    EXPECT_EQ(history.CellText(0, 2).toInt(), m_doc->ResultSBP());
    EXPECT_EQ(history.CellText(0, 3).toStdString(),
              m_doc->DbpEnabled() ? std::to_string(m_doc->ResultMBP()) : "---");

    const auto files = DataFiles();
    ASSERT_EQ(files.size(), 1u);
    CDataFileContent content;
    std::string error;
    ASSERT_TRUE(ReadDataFile(files[0].string(), content, error)) << error;
    EXPECT_EQ(content.sbp, rec.result.sbp);
    EXPECT_EQ(content.mbp, rec.result.mbp);
    EXPECT_EQ(content.dbp, rec.result.dbp);
    const std::size_t n = std::min<std::size_t>(rec.press.size(), DATA_FILE_SAMPLES);
    ASSERT_GT(n, 1000u);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(content.press[i], rec.press[i]) << "pressure sample " << i;
        ASSERT_EQ(content.osc[i], rec.osc[i]) << "oscillation sample " << i;
    }

    // S/S in Result goes back to the live wave.
    Run(1000);
    Command(ID_DEV_START);
    Pump();
    EXPECT_EQ(m_frame->Layout(), LAYOUT_WAVE);
    EXPECT_EQ(m_doc->GetPhase(), PHASE_IDLE);
    ASSERT_TRUE(RunUntil([&] { return monitor.State() == DEV_STATE_VIEW; }, 3000));
}

// "Create Datafile" Never, or Inquire answered No: no file and no history row.
class NotKeptTest : public FrameFixture, public ::testing::WithParamInterface<int> {};

TEST_P(NotKeptTest, AMeasurementNotKeptWritesNoFile) {
    const int output = GetParam();
    AddMonitor(0);
    m_doc->Pref().SetOutputFile(output);
    Connect();
    Run(1000);
    if (output == OUTPUT_INQUIRE) {
        m_prompt.QueueMessageAnswer(IDNO);
    }
    m_prompt.ClearAsks();
    ASSERT_TRUE(Measure());
    EXPECT_TRUE(DataFiles().empty());
    const auto texts = m_prompt.MessageTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Save to File?"),
              output == OUTPUT_INQUIRE ? 1 : 0);
    EXPECT_EQ(m_frame->HistoryView()->RowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Output, NotKeptTest, ::testing::Values(OUTPUT_NEVER, OUTPUT_INQUIRE),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == OUTPUT_NEVER ? "Never" : "InquireNo";
                         });

TEST_F(SessionTest, PressThenCancelReturnsToViewOnce) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    Command(ID_DEV_START);
    ASSERT_TRUE(RunUntil([&] { return m_frame->DevState() == DEV_STATE_PRESS; }, 5000));
    const auto before = Commands();
    monitor.CancelMeasurement();
    ASSERT_TRUE(RunUntil([&] { return m_frame->DevState() == DEV_STATE_VIEW; }, 5000));
    Run(1000);
    // Variant B of Return to View sends CR_RESTARTVIEW, once.
    const auto after = Commands();
    const std::vector<int> sent(after.begin() + static_cast<long>(before.size()), after.end());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), CR_RESTARTVIEW), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), CR_VIEW), 0);
    EXPECT_EQ(m_doc->GetPhase(), PHASE_IDLE);
}

TEST_F(SessionTest, MenuCommandCancelledStillRestartsViewAndSwallowsTheNextChange) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    int menuDialogs = 0;
    QueueModal([&](QDialog& dialog) {
        menuDialogs += dynamic_cast<CMenuDlg*>(&dialog) != nullptr;
        return IDCANCEL;
    });
    const std::size_t before = Commands().size();
    Command(ID_DEV_MENU);
    EXPECT_EQ(menuDialogs, 1);
    auto sent = Commands();
    sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
    EXPECT_EQ(sent, (std::vector<int>{CR_RESTARTVIEW, CR_VIEW}));
    EXPECT_EQ(m_frame->Layout(), LAYOUT_WAVE);

    // The monitor's own menu is then used: leaving it is the first change and is swallowed,
    // so the settings are not read back.
    monitor.EnterState(DEV_STATE_MENU);
    Run(1000);
    const std::size_t mark = Commands().size();
    monitor.LeaveToView();
    Run(1000);
    EXPECT_EQ(Commands().size(), mark);
    // The next one is acted on.
    monitor.EnterState(DEV_STATE_MENU);
    Run(1000);
    monitor.LeaveToView();
    Run(1000);
    sent = Commands();
    sent.erase(sent.begin(), sent.begin() + static_cast<long>(mark));
    EXPECT_EQ(sent, (std::vector<int>{CR_VIEW, CR_RESTARTVIEW}));
}

TEST_F(SessionTest, AnimalCommandWithoutAMonitorSaysCommandSendFail) {
    StartFrame();
    Command(ID_DEV_ANIMAL);
    EXPECT_EQ(Pane(PANE_ERROR), "Command send fail.");
    EXPECT_TRUE(ModalTitles().empty());
    EXPECT_FALSE(m_frame->IsCommandEnabled(ID_DEV_ANIMAL));
}

TEST_F(SessionTest, TraceReturnsToViewTenSecondsAfterTheResult) {
    CSimMonitor& monitor = AddMonitor(0);
    m_doc->Pref().SetTimerMode(1);
    m_doc->Pref().SetTraceMode(1);
    Connect();
    Run(1000);
    ASSERT_TRUE(Measure());
    Run(8000);
    EXPECT_EQ(monitor.State(), DEV_STATE_RESULT);
    ASSERT_TRUE(RunUntil([&] { return monitor.State() == DEV_STATE_VIEW; }, 3000));
    ASSERT_TRUE(RunUntil([&] { return m_frame->Layout() == LAYOUT_WAVE; }, 2000));
}

TEST_F(SessionTest, TimerModeStartsRecordingsOnItsSchedule) {
    CSimMonitor& monitor = AddMonitor(0);
    m_doc->Pref().SetTimerMode(1);
    TimerList list{};
    list[0] = 60;
    list[1] = 120;
    list[2] = -300;
    m_doc->SetTimerList(list);
    Connect();
    Run(1000);
    const std::int64_t start = m_wallClock.Now();
    Command(ID_DEV_START);
    std::vector<std::int64_t> starts; // wall-clock seconds of each START the timer sent
    std::set<std::string> texts;
    int lowest = 1000;
    std::size_t seen = Commands().size();
    for (int second = 0; second < 500; ++second) {
        Run(1000, 500); // coarse steps: the schedule counts whole seconds
        const auto commands = Commands();
        for (std::size_t i = seen; i < commands.size(); ++i) {
            if (commands[i] == CMD_KEY_START) {
                starts.push_back(m_wallClock.Now() - start);
            }
        }
        seen = commands.size();
        const std::string text = Pane(PANE_MESSAGE);
        int mm = 0;
        int ss = 0;
        if (std::sscanf(text.c_str(), "Next Recording %d:%d", &mm, &ss) == 2) {
            lowest = std::min(lowest, mm * 60 + ss);
        }
        texts.insert(text);
    }
    EXPECT_GE(lowest, 1);
    EXPECT_TRUE(texts.count("start Recording"));
    ASSERT_GE(starts.size(), 3u);
    // The first measurement took its time, then the schedule: 60 s from the start, 120 s
    // after that, and then every 300 s.
    EXPECT_NEAR(starts[0], 60, 2);
    EXPECT_NEAR(starts[1], 180, 2);
    EXPECT_NEAR(starts[2], 480, 2);
    EXPECT_GE(monitor.Measurements(), 3);
}

} // namespace

namespace {

// Every live packet read is parsed and drawn, and a measurement ends in its result and data
// file, with the packet queue and paced drawing as with the hand-over of before them (kept
// for the benchmarks' comparison).
class HandOverTest : public FrameFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(HandOverTest, EveryLivePacketReadIsDrawnAndAMeasurementEndsInItsFile) {
    m_bUnpaced = GetParam();
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    ASSERT_EQ(m_frame->WaveView()->Paced(), !m_bUnpaced);
    Run(1000);
    m_frame->WaveView()->DrawPending();
    const int read0 = m_trace->PacketsRead();
    const long drawn0 = m_frame->WaveView()->DrawnPackets();
    Run(4000);                          // 100 live packets
    m_frame->WaveView()->DrawPending(); // the next display frame
    EXPECT_GE(m_trace->PacketsRead() - read0, 95);
    EXPECT_EQ(m_frame->WaveView()->DrawnPackets() - drawn0, m_trace->PacketsRead() - read0);
    EXPECT_EQ(m_frame->WaveView()->PendingPackets(), 0);
    // Backlogs that the frame takes in several wake-ups: exactly one wake-up's worth, and
    // more than the queue holds (the reader waits for room).
    for (int packets : {256, 600}) {
        SCOPED_TRACE(packets);
        const int read1 = m_trace->PacketsRead();
        const long drawn1 = m_frame->WaveView()->DrawnPackets();
        Run(packets * 40, packets * 40);
        Pump();
        m_frame->WaveView()->DrawPending();
        EXPECT_GE(m_trace->PacketsRead() - read1, packets - 2);
        EXPECT_EQ(m_frame->WaveView()->DrawnPackets() - drawn1, m_trace->PacketsRead() - read1);
    }

    ASSERT_TRUE(Measure());
    CSimRecording rec;
    ASSERT_TRUE(monitor.LastRecording(rec));
    EXPECT_EQ(m_doc->Result().GetSbp(), rec.result.sbp);
    ASSERT_EQ(DataFiles().size(), 1u);
    CDataFileContent content;
    std::string error;
    ASSERT_TRUE(ReadDataFile(DataFiles()[0].string(), content, error)) << error;
    EXPECT_EQ(content.sbp, rec.result.sbp);
    const std::size_t n = std::min<std::size_t>(rec.press.size(), DATA_FILE_SAMPLES);
    ASSERT_GT(n, 1000u);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(content.press[i], rec.press[i]) << "pressure sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, HandOverTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Unpaced" : "Paced"; });

} // namespace
