// The monitor's own front panel while a recording is under way, Timer Mode recordings that
// fall due while a result is handled or a recording runs, and the "Error !!" indication.
#include "frame_fixture.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "data/data_file.h"
#include "device/usb_device.h"
#include "frame/frame_texts.h"
#include "settings/monitor_setting.h"
#include "views/history_view.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kErrorShown = "Error !!";

std::vector<int> SentSince(const std::vector<int>& all, std::size_t mark) {
    return {all.begin() + static_cast<long>(std::min(mark, all.size())), all.end()};
}

int CountOf(const std::vector<int>& codes, int code) {
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

// ---- keys on the monitor's panel during a measurement ----------------------------------------

enum class EPanelKey { Menu, Cancel, Wait, Animal };

struct CPanelCase {
    const char* name;
    EPanelKey key;
    int during;        // DEV_STATE_PRESS or DEV_STATE_RECORD
    bool leaveByStart; // Wait ended by the program's S/S instead of on the panel
};

class PanelKeyTest : public FrameFixture, public ::testing::WithParamInterface<CPanelCase> {};

TEST_P(PanelKeyTest, TheMeasurementIsBrokenOffAndTheDisplayReturnsToViewWhenTheMonitorDoes) {
    const CPanelCase& c = GetParam();
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    const AnimalInfo before = monitor.GetAnimalInfo();
    if (c.during == DEV_STATE_RECORD) {
        // The recording is flagged, so that "Error !!" is showing when the key is pressed.
        monitor.SetNextResultError(SIM_ERROR_LO);
    }
    Command(ID_DEV_START);
    ASSERT_TRUE(RunUntil([&] { return m_frame->DevState() == c.during; }, 10000));
    if (c.during == DEV_STATE_RECORD) {
        ASSERT_TRUE(RunUntil([&] { return Pane(PANE_ERROR) == kErrorShown; }, 3000));
        ASSERT_EQ(monitor.State(), DEV_STATE_RECORD);
    }
    const std::size_t mark = Commands().size();

    // The key on the monitor: the program shows the monitor's state and leaves it alone.
    int held = DEV_STATE_CANCEL;
    switch (c.key) {
    case EPanelKey::Menu:
        held = DEV_STATE_MENU;
        monitor.EnterState(held);
        break;
    case EPanelKey::Wait:
        held = DEV_STATE_WAIT;
        monitor.EnterState(held);
        break;
    case EPanelKey::Animal:
        held = DEV_STATE_ANIMAL;
        monitor.EnterState(held);
        break;
    case EPanelKey::Cancel:
        monitor.CancelMeasurement();
        break;
    }
    const std::string heldText = DeviceStateText(held);
    ASSERT_TRUE(RunUntil([&] { return Pane(PANE_STATE) == heldText; }, 2000));
    if (c.key != EPanelKey::Cancel) {
        Run(2000); // the monitor's Cancel ends by itself after a second
    }
    EXPECT_EQ(Pane(PANE_STATE), heldText);
    EXPECT_EQ(SentSince(Commands(), mark), std::vector<int>{});
    EXPECT_EQ(m_frame->Layout(), LAYOUT_WAVE);

    // What is edited on the monitor meanwhile.
    DeviceMenu menu = monitor.Menu();
    AnimalInfo animal = before;
    if (c.key == EPanelKey::Menu) {
        menu.press = 12;
        monitor.SetMenu(menu);
    } else if (c.key == EPanelKey::Animal) {
        animal.animalNo = "R-77";
        animal.comment = "edited on the monitor";
        monitor.SetAnimalInfo(animal);
    }

    // The monitor goes back to View: so does the program, once.
    if (c.key == EPanelKey::Wait && c.leaveByStart) {
        Command(ID_DEV_START);
    } else if (c.key != EPanelKey::Cancel) {
        monitor.LeaveToView();
    }
    ASSERT_TRUE(RunUntil([&] { return Pane(PANE_STATE) == "View"; }, 3000));
    Run(2000);
    const std::vector<int> sent = SentSince(Commands(), mark);
    EXPECT_EQ(CountOf(sent, CMD_KEY_START), c.leaveByStart ? 1 : 0);
    EXPECT_GE(CountOf(sent, CR_RESTARTVIEW), 1);
    EXPECT_EQ(monitor.State(), DEV_STATE_VIEW);
    EXPECT_EQ(m_doc->GetPhase(), PHASE_IDLE);
    EXPECT_EQ(m_doc->GetDrawMode(), 0);
    EXPECT_EQ(m_frame->Layout(), LAYOUT_WAVE);
    EXPECT_EQ(Pane(PANE_ERROR), kNoValue);
    EXPECT_EQ(monitor.Measurements(), 0);
    EXPECT_EQ(m_frame->HistoryView()->RowCount(), 0);
    EXPECT_TRUE(DataFiles().empty());
    if (c.key == EPanelKey::Menu) {
        EXPECT_EQ(m_doc->m_menu.words[MENU_PRESS], 12) << "the settings edited on the monitor";
    }
    if (c.key == EPanelKey::Animal) {
        EXPECT_EQ(Pane(PANE_ANIMAL), "Animal No:R-77");
    }

    // The next measurement runs as usual and its file carries what the monitor holds now.
    ASSERT_TRUE(Measure());
    m_bAwaitWrites = true;
    Pump();
    CSimRecording rec;
    ASSERT_TRUE(monitor.LastRecording(rec));
    EXPECT_EQ(monitor.Measurements(), 1);
    EXPECT_EQ(m_doc->Result().GetSbp(), rec.result.sbp);
    ASSERT_EQ(m_frame->HistoryView()->RowCount(), 1);
    const auto files = DataFiles();
    ASSERT_EQ(files.size(), 1u);
    CDataFileContent content;
    std::string error;
    ASSERT_TRUE(ReadDataFile(files[0].string(), content, error)) << error;
    EXPECT_EQ(content.sbp, rec.result.sbp);
    EXPECT_EQ(content.animal, animal.animalNo);
    EXPECT_EQ(content.comment, animal.comment);
    const std::size_t n = std::min<std::size_t>(rec.press.size(), DATA_FILE_SAMPLES);
    ASSERT_GT(n, 1000u);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(content.press[i], rec.press[i]) << "pressure sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PanelKeyTest,
    ::testing::Values(CPanelCase{"MenuInPress", EPanelKey::Menu, DEV_STATE_PRESS, false},
                      CPanelCase{"MenuInRecord", EPanelKey::Menu, DEV_STATE_RECORD, false},
                      CPanelCase{"WaitInPress", EPanelKey::Wait, DEV_STATE_PRESS, false},
                      CPanelCase{"WaitInRecord", EPanelKey::Wait, DEV_STATE_RECORD, false},
                      CPanelCase{"WaitInRecordEndedByStart", EPanelKey::Wait, DEV_STATE_RECORD,
                                 true},
                      CPanelCase{"CancelInRecord", EPanelKey::Cancel, DEV_STATE_RECORD, false},
                      CPanelCase{"AnimalInPress", EPanelKey::Animal, DEV_STATE_PRESS, false},
                      CPanelCase{"AnimalInRecord", EPanelKey::Animal, DEV_STATE_RECORD, false}),
    [](const ::testing::TestParamInfo<CPanelCase>& info) { return std::string(info.param.name); });

// ---- "Error !!" ------------------------------------------------------------------------------

struct CErrorCase {
    const char* name;
    int error;  // the monitor's error for the measurement, 0 = none
    bool shown; // "Error !!" while recording
};

class ErrorIndicationTest : public FrameFixture,
                            public ::testing::WithParamInterface<CErrorCase> {};

// The live stream's error code is shown only while the monitor records; the result keeps it in
// view, and the way back to View clears it.
TEST_P(ErrorIndicationTest, ShownWhileTheMonitorRecordsAFlaggedMeasurement) {
    const CErrorCase& c = GetParam();
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    EXPECT_NE(Pane(PANE_ERROR), kErrorShown);
    monitor.SetNextResultError(c.error);
    Command(ID_DEV_START);
    std::set<int> shownIn; // the monitor's states while the pane said "Error !!"
    // Until the result shows, noting the states the pane said "Error !!" in.
    auto resultNotingError = [&] {
        if (m_frame->Layout() == LAYOUT_RESULT) {
            return true;
        }
        if (Pane(PANE_ERROR) == kErrorShown) {
            shownIn.insert(monitor.State());
        }
        return false;
    };
    ASSERT_TRUE(RunUntil(resultNotingError, 60000));
    EXPECT_EQ(m_doc->Result().GetError(), c.error);
    if (c.shown) {
        EXPECT_EQ(shownIn, (std::set<int>{DEV_STATE_RECORD}));
        EXPECT_EQ(Pane(PANE_ERROR), kErrorShown) << "kept with the result";
    } else {
        EXPECT_EQ(shownIn, std::set<int>{});
        EXPECT_NE(Pane(PANE_ERROR), kErrorShown);
    }
    Run(2000);
    Command(ID_DEV_START);
    EXPECT_EQ(Pane(PANE_ERROR), kNoValue);
    ASSERT_TRUE(RunUntil([&] { return monitor.State() == DEV_STATE_VIEW; }, 3000));
    Run(2000);
    EXPECT_EQ(Pane(PANE_ERROR), kNoValue);

    // A measurement without error after it shows none, and a flagged one shows it again.
    shownIn.clear();
    monitor.SetNextResultError(0);
    Command(ID_DEV_START);
    ASSERT_TRUE(RunUntil(resultNotingError, 60000));
    EXPECT_EQ(shownIn, std::set<int>{});
    Command(ID_DEV_START);
    ASSERT_TRUE(RunUntil([&] { return m_frame->Layout() == LAYOUT_WAVE; }, 3000));
    Run(1000);
    monitor.SetNextResultError(c.error);
    Command(ID_DEV_START);
    ASSERT_TRUE(RunUntil([&] { return m_frame->Layout() == LAYOUT_RESULT; }, 60000));
    EXPECT_EQ(Pane(PANE_ERROR), c.shown ? kErrorShown : kNoValue);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorIndicationTest,
    ::testing::Values(CErrorCase{"None", 0, false}, CErrorCase{"WeakPulses", SIM_ERROR_LO, true},
                      CErrorCase{"AbovePressLimit", SIM_ERROR_HI, true},
                      // A leaking cuff never records: its code comes during Press.
                      CErrorCase{"CuffLeak", SIM_ERROR_AIR, false}),
    [](const ::testing::TestParamInfo<CErrorCase>& info) { return std::string(info.param.name); });

// ---- Timer Mode recordings that fall due during a recording ----------------------------------

class TimerDueTest : public FrameFixture, public ::testing::WithParamInterface<int> {};

// The recording under way is neither broken off nor restarted: the schedule moves on, and its
// next recording comes in its time.
TEST_P(TimerDueTest, ARecordingDueWhileTheMonitorMeasuresLetsThatMeasurementFinish) {
    const int during = GetParam();
    CSimMonitor& monitor = AddMonitor(0);
    DeviceMenu menu = monitor.Menu();
    menu.press = 25; // 350 mmHg: some 4.7 s of Press, then some 15 s of Record
    monitor.SetMenu(menu);
    const int due = during == DEV_STATE_PRESS ? 2 : 10;
    const int next = 50;
    m_doc->Pref().SetTimerMode(1);
    TimerList list{};
    list[0] = due;
    list[1] = next;
    m_doc->SetTimerList(list);
    Connect();
    Run(1000);
    const std::size_t mark = Commands().size();
    Command(ID_DEV_START);
    const std::int64_t start = m_wallClock.Now();
    int stateWhenDue = -1;
    std::set<std::string> texts;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (stateWhenDue == -1 && m_wallClock.Now() >= start + due) {
                stateWhenDue = monitor.State();
            }
            texts.insert(Pane(PANE_MESSAGE));
            return m_frame->Layout() == LAYOUT_RESULT;
        },
        60000, 500));
    ASSERT_EQ(stateWhenDue, during) << "the case is what it says";
    EXPECT_EQ(texts.count(kStartRecording), 0u);
    EXPECT_EQ(CountOf(SentSince(Commands(), mark), CMD_KEY_START), 1);
    EXPECT_EQ(monitor.Measurements(), 1);
    CSimRecording first;
    ASSERT_TRUE(monitor.LastRecording(first));
    EXPECT_EQ(m_doc->Result().GetSbp(), first.result.sbp);
    // The countdown is to the schedule's next time.
    int shownSecs = -1;
    for (const std::string& text : texts) {
        int mm = 0;
        int ss = 0;
        if (std::sscanf(text.c_str(), "Next Recording %d:%d", &mm, &ss) == 2) {
            shownSecs = std::max(shownSecs, mm * 60 + ss);
        }
    }
    EXPECT_GE(shownSecs, next - 2);
    EXPECT_LE(shownSecs, next);

    // The next one starts from the result at its time.
    std::int64_t nextStart = 0;
    const std::size_t mark2 = Commands().size();
    ASSERT_TRUE(RunUntil(
        [&] {
            if (nextStart == 0 && CountOf(SentSince(Commands(), mark2), CMD_KEY_START) > 0) {
                nextStart = m_wallClock.Now() - start;
            }
            return monitor.Measurements() >= 2;
        },
        90000, 500));
    EXPECT_NEAR(nextStart, due + next, 2);
    ASSERT_TRUE(RunUntil([&] { return m_frame->Layout() == LAYOUT_RESULT; }, 5000));
    m_bAwaitWrites = true;
    Pump();
    EXPECT_EQ(DataFiles().size(), 2u);
    EXPECT_EQ(m_frame->HistoryView()->RowCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(States, TimerDueTest, ::testing::Values(DEV_STATE_PRESS, DEV_STATE_RECORD),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == DEV_STATE_PRESS ? "InPress" : "InRecord";
                         });

// ---- Timer Mode recordings that fall due while "Save to File?" is open -----------------------

struct CAskCase {
    const char* name;
    int firstAnswer;         // IDYES or IDNO
    bool afterTheNextResult; // answered once the next recording has its result, else during it
};

class TimerDueWhileAskedTest : public FrameFixture, public ::testing::WithParamInterface<CAskCase> {
protected:
    CSimRecording LastRecording() {
        CSimRecording rec;
        EXPECT_TRUE(m_backend->Monitor(0).LastRecording(rec));
        return rec;
    }
};

// The open question does not hold the schedule up, the recording it starts does not take the
// place of the result asked about, and each result is kept or dropped as its own answer says.
TEST_P(TimerDueWhileAskedTest, TheNextRecordingRunsAndEachResultGetsItsOwnAnswer) {
    const CAskCase& c = GetParam();
    CSimMonitor& monitor = AddMonitor(0);
    m_doc->Pref().SetOutputFile(OUTPUT_INQUIRE);
    m_doc->Pref().SetTimerMode(1);
    TimerList list{};
    list[0] = 30;
    list[1] = -60;
    m_doc->SetTimerList(list);
    Connect();
    Run(1000);

    std::vector<CSimRecording> asked; // the monitor's last recording when each question opened
    bool open = false;
    bool nested = false;
    bool startedWhileOpen = false;
    m_prompt.QueueMessageHandler([&](const std::string& text) {
        EXPECT_EQ(text, "Save to File?");
        asked.push_back(LastRecording());
        open = true;
        const std::size_t mark = Commands().size();
        if (c.afterTheNextResult) {
            EXPECT_TRUE(RunUntil([&] { return monitor.Measurements() >= 2; }, 60000));
            Run(2000);
        } else {
            EXPECT_TRUE(RunUntil([&] { return monitor.State() == DEV_STATE_RECORD; }, 60000));
            Run(2000);
            EXPECT_EQ(monitor.State(), DEV_STATE_RECORD);
            EXPECT_EQ(monitor.Measurements(), 1);
        }
        startedWhileOpen = CountOf(SentSince(Commands(), mark), CMD_KEY_START) == 1;
        open = false;
        return c.firstAnswer;
    });
    m_prompt.QueueMessageHandler([&](const std::string& text) {
        EXPECT_EQ(text, "Save to File?");
        nested = open;
        asked.push_back(LastRecording());
        return IDYES;
    });
    ASSERT_TRUE(Measure());
    ASSERT_TRUE(RunUntil([&] { return asked.size() >= 2; }, 60000));
    m_bAwaitWrites = true;
    Pump();
    EXPECT_TRUE(startedWhileOpen) << "the schedule's recording started while the question was open";
    EXPECT_FALSE(nested) << "the second question came after the first had been answered";
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].result.number + 1, asked[1].result.number);
    const auto texts = m_prompt.MessageTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Save to File?"), 2);
    // The result on show is the last one.
    EXPECT_EQ(m_frame->Layout(), LAYOUT_RESULT);
    EXPECT_EQ(m_doc->Result().GetSbp(), asked[1].result.sbp);

    // Files and rows for the answers Yes, each with its own recording, in their order.
    std::vector<CSimRecording> kept;
    if (c.firstAnswer == IDYES) {
        kept.push_back(asked[0]);
    }
    kept.push_back(asked[1]);
    std::vector<fs::path> files = DataFiles();
    ASSERT_EQ(files.size(), kept.size());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(m_frame->HistoryView()->RowCount(), static_cast<int>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(i);
        CDataFileContent content;
        std::string error;
        ASSERT_TRUE(ReadDataFile(files[i].string(), content, error)) << error;
        EXPECT_EQ(content.sbp, kept[i].result.sbp);
        const std::size_t n = std::min<std::size_t>(kept[i].press.size(), DATA_FILE_SAMPLES);
        for (std::size_t k = 0; k < n; ++k) {
            ASSERT_EQ(content.press[k], kept[i].press[k]) << "sample " << k;
        }
        EXPECT_EQ(m_frame->HistoryView()->CellText(static_cast<int>(i), 2).toInt(),
                  HalfToUnit(kept[i].result.sbp));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, TimerDueWhileAskedTest,
                         ::testing::Values(CAskCase{"YesDuringTheNextRecording", IDYES, false},
                                           CAskCase{"NoDuringTheNextRecording", IDNO, false},
                                           CAskCase{"NoAfterTheNextResult", IDNO, true}),
                         [](const ::testing::TestParamInfo<CAskCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// The write error box of a result is open when the schedule's next recording comes: the next
// result's box follows once the first is answered, and each box saves its own recording.
TEST_F(TimerDueWhileAskedTest, EachResultsWriteErrorBoxComesInTurnAndSavesItsOwnRecording) {
    CSimMonitor& monitor = AddMonitor(0);
    m_doc->Pref().SetOutputFile(OUTPUT_ALWAYS);
    m_doc->Pref().SetTimerMode(1);
    TimerList list{};
    list[0] = 30;
    list[1] = -60;
    m_doc->SetTimerList(list);
    Connect();
    Run(1000);
    const std::string elsewhere = m_root + "elsewhere/";
    fs::create_directory(elsewhere);
    fs::remove_all(m_dataFolder);

    std::vector<std::string> boxes;
    std::vector<CSimRecording> shown; // the monitor's last recording when each box opened
    bool open = false;
    bool nested = false;
    m_prompt.QueueMessageHandler([&](const std::string& text) {
        boxes.push_back(text);
        shown.push_back(LastRecording());
        open = true;
        EXPECT_TRUE(RunUntil([&] { return monitor.Measurements() >= 2; }, 60000));
        Run(2000);
        open = false;
        return IDSAVEAS;
    });
    m_prompt.QueueMessageHandler([&](const std::string& text) {
        nested = open;
        boxes.push_back(text);
        shown.push_back(LastRecording());
        return IDSAVEAS;
    });
    m_prompt.QueuePath(elsewhere + "first.007");
    m_prompt.QueuePath(elsewhere + "second.007");
    // A box open in a file's outcome holds the writes up: the pump does not wait for them.
    m_bAwaitWrites = false;
    ASSERT_TRUE(Measure());
    ASSERT_TRUE(RunUntil([&] { return boxes.size() >= 2; }, 60000));
    m_bAwaitWrites = true;
    Pump();
    EXPECT_FALSE(nested) << "the second box came after the first had been answered";
    ASSERT_EQ(boxes.size(), 2u);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].result.number + 1, shown[1].result.number);
    EXPECT_NE(boxes[0], boxes[1]) << "each box names its own file";
    for (const std::string& box : boxes) {
        EXPECT_EQ(box.substr(0, box.find('\n')), "File Write Error!");
    }
    for (const auto& [name, rec] : {std::pair{"first.007", shown[0]}, {"second.007", shown[1]}}) {
        SCOPED_TRACE(name);
        CDataFileContent content;
        std::string error;
        ASSERT_TRUE(ReadDataFile(elsewhere + name, content, error)) << error;
        EXPECT_EQ(content.sbp, rec.result.sbp);
        const std::size_t n = std::min<std::size_t>(rec.press.size(), DATA_FILE_SAMPLES);
        for (std::size_t k = 0; k < n; ++k) {
            ASSERT_EQ(content.press[k], rec.press[k]) << "sample " << k;
        }
    }
    ASSERT_EQ(m_frame->HistoryView()->RowCount(), 2);
    EXPECT_FALSE(m_frame->HistoryView()->HasNoFile(0));
    EXPECT_FALSE(m_frame->HistoryView()->HasNoFile(1));
}

} // namespace

namespace {

// The monitor's Cancel lasts a second: a state poll held up longer than that sees the
// monitor go from its recording straight back to View. The display follows all the same,
// and the window no longer takes a recording to be under way.
TEST_F(PanelKeyTest, ACancelTheStatePollMissedStillReturnsTheDisplayToView) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    Command(ID_DEV_START);
    ASSERT_TRUE(RunUntil([&] { return m_frame->DevState() == DEV_STATE_RECORD; }, 10000));
    ASSERT_EQ(m_doc->GetPhase(), PHASE_RECORDING);
    monitor.HoldRequest(REQ_GET_STATE, 1);
    ASSERT_TRUE(RunUntil([&] { return monitor.HeldControls() == 1; }, 2000));
    const std::size_t mark = Commands().size();
    monitor.CancelMeasurement();
    Run(2000);
    ASSERT_EQ(monitor.State(), DEV_STATE_VIEW);
    EXPECT_EQ(Pane(PANE_STATE), "Record") << "the poll is still held";
    monitor.ReleaseControl();
    ASSERT_TRUE(RunUntil([&] { return Pane(PANE_STATE) == "View"; }, 2000));
    Run(2000);
    EXPECT_EQ(m_doc->GetPhase(), PHASE_IDLE);
    EXPECT_EQ(m_frame->Layout(), LAYOUT_WAVE);
    const std::vector<int> sent = SentSince(Commands(), mark);
    EXPECT_EQ(CountOf(sent, CR_RESTARTVIEW), 1);
    EXPECT_EQ(CountOf(sent, CMD_KEY_START), 0);
    m_prompt.ClearAsks();
    m_frame->close();
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_TRUE(m_prompt.MessageTexts().empty()) << "no recording is under way";
}

} // namespace

namespace {

using TimerPanelTest = FrameFixture;

// A scheduled recording due while the monitor waits (its Wait key) is taken: START alone
// would only end the wait. One broken off on the monitor's panel leaves the schedule running.
TEST_F(TimerPanelTest, TheScheduleGoesOnThroughTheMonitorsOwnWaitAndMenu) {
    CSimMonitor& monitor = AddMonitor(0);
    m_doc->Pref().SetTimerMode(1);
    TimerList list{};
    list[0] = 30;
    list[1] = -30;
    m_doc->SetTimerList(list);
    Connect();
    Run(1000);
    const std::int64_t start = m_wallClock.Now();
    ASSERT_TRUE(Measure());
    ASSERT_EQ(monitor.Measurements(), 1);

    // Back to View by hand, then the monitor's Wait, and the schedule's time comes.
    Command(ID_DEV_START);
    ASSERT_TRUE(RunUntil([&] { return monitor.State() == DEV_STATE_VIEW; }, 3000));
    monitor.EnterState(DEV_STATE_WAIT);
    ASSERT_LT(m_wallClock.Now() - start, 28);
    ASSERT_TRUE(RunUntil([&] { return Pane(PANE_STATE) == "Wait "; }, 2000));
    ASSERT_TRUE(RunUntil([&] { return Pane(PANE_MESSAGE) == kStartRecording; }, 20000));
    ASSERT_TRUE(RunUntil([&] { return monitor.State() == DEV_STATE_RECORD; }, 10000))
        << "the recording due started";
    EXPECT_NEAR(m_wallClock.Now() - start, 33, 2);

    // The monitor's Menu breaks it off; the next one comes in its time all the same.
    monitor.EnterState(DEV_STATE_MENU);
    Run(2000);
    monitor.LeaveToView();
    ASSERT_TRUE(RunUntil([&] { return Pane(PANE_STATE) == "View"; }, 2000));
    Run(1000);
    EXPECT_EQ(monitor.Measurements(), 1);
    EXPECT_EQ(m_doc->GetPhase(), PHASE_IDLE);
    ASSERT_TRUE(RunUntil([&] { return monitor.Measurements() == 2; }, 90000));
    EXPECT_NEAR(m_wallClock.Now() - start, 60 + 12, 3);
    ASSERT_TRUE(RunUntil([&] { return m_frame->Layout() == LAYOUT_RESULT; }, 2000));
    m_bAwaitWrites = true;
    Pump();
    EXPECT_EQ(DataFiles().size(), 2u);
    EXPECT_EQ(m_frame->HistoryView()->RowCount(), 2);
}

// A recording due while the user works the monitor's own menu or animal record: START would
// be a key of that dialog, so none is sent; the skip is said, and the schedule goes on.
class TimerDueOnPanelTest : public FrameFixture, public ::testing::WithParamInterface<int> {};

TEST_P(TimerDueOnPanelTest, ARecordingDueWhileTheMonitorsOwnDialogIsOpenIsSkippedAndSaysSo) {
    const int state = GetParam();
    CSimMonitor& monitor = AddMonitor(0);
    m_doc->Pref().SetTimerMode(1);
    TimerList list{};
    list[0] = 30;
    list[1] = -30;
    m_doc->SetTimerList(list);
    Connect();
    Run(1000);
    ASSERT_TRUE(Measure()); // the schedule runs from its first recording
    Command(ID_DEV_START);
    ASSERT_TRUE(RunUntil([&] { return monitor.State() == DEV_STATE_VIEW; }, 3000));
    monitor.EnterState(state);
    const std::size_t mark = Commands().size();
    ASSERT_TRUE(
        RunUntil([&] { return Pane(PANE_MESSAGE) == kRecordingSkippedPanel; }, 40000));
    Run(1000);
    EXPECT_EQ(CountOf(SentSince(Commands(), mark), CMD_KEY_START), 0);
    EXPECT_EQ(monitor.State(), state) << "the monitor's dialog is left as it was";
    EXPECT_EQ(monitor.Measurements(), 1);

    monitor.LeaveToView();
    ASSERT_TRUE(RunUntil([&] { return monitor.Measurements() == 2; }, 90000))
        << "the next recording of the schedule runs";
}

INSTANTIATE_TEST_SUITE_P(States, TimerDueOnPanelTest,
                         ::testing::Values(DEV_STATE_MENU, DEV_STATE_ANIMAL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(DeviceStateName(info.param));
                         });

} // namespace
