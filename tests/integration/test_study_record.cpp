// The study record kept by the whole program against the simulator, on a real store file:
// each result taken is one row with every field, pulse rate and data file hash included;
// exclusions and inclusions are events with the user, the time and the reason, and the
// statistics follow them; a restart brings back the same history rows, sets, preliminary
// marks and exclusions; a store that cannot be written is told once in a box and its rows
// are written once when it can; closing during a recording asks first.
#include "frame_fixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <set>
#include <sqlite3.h>

#include "data/tenvra_doc.h"
#include "device/packets.h"
#include "frame/frame_texts.h"
#include "platform/prompt.h"
#include "settings/monitor_setting.h"
#include "study/record_verify.h"
#include "study/sha256.h"
#include "study/record_export.h"
#include "study/sqlite_store.h"
#include "study/study_files.h"
#include "study/study_identity.h"
#include "study/study_store_source.h"
#include "views/history_view.h"
#include "views/statistics_window.h"

namespace {

// Fixture for the tests below, with the steps they share. Study rows go through a writer that the
// frame hands jobs to, so a test calls Settle before it looks at the store or at anything a
// finished job changes in the frame.
class StudyRecordTest : public FrameFixture {
protected:
    // Set in the constructor, so the path is in place before a test's first Connect.
    StudyRecordTest() { m_studyStore = m_root + "store/study.sqlite"; }

    // Takes one more result whatever layout the last one left. From the result layout a start
    // command first has to bring the monitor back to its view state; from the wave layout Measure
    // can start at once. Returns false when the monitor does not get there in time, so callers
    // assert on it.
    bool MeasureNext(CSimMonitor& monitor) {
        if (m_frame->Layout() == LAYOUT_RESULT) {
            Command(ID_DEV_START);
            if (!RunUntil([&] { return monitor.State() == DEV_STATE_VIEW; }, 5000)) {
                return false;
            }
            Run(1000);
        }
        return Measure();
    }
    // Every job of the study writer done and shown.
    void Settle() {
        // The order matters: the writer has to be idle first, then RunStudyJobs brings what it
        // finished into the frame. A failed wait leaves Settle but not the calling test, which
        // goes on with the failure recorded.
        ASSERT_TRUE(m_frame->StudyWriter().WaitIdle(20000));
        m_frame->RunStudyJobs();
    }
    // Opens the store file a second time, so a test sees what was really written and not what the
    // frame holds in memory. Each reading also verifies the record. If the store does not open,
    // the failure is recorded and the rows come back empty, which is why callers assert on a size
    // before they index.
    CStudyRows Stored() {
        CStoreResult result;
        auto store = OpenSqliteStore(m_studyStore, result);
        EXPECT_TRUE(store) << result.message;
        CStudyRows rows;
        if (store) {
            EXPECT_TRUE(store->ReadAll(rows).Ok());
            const CVerifyReport report = VerifyStudyRecord(*store);
            EXPECT_TRUE(report.ok) << report.Summary();
        }
        return rows;
    }
    // The context menu's "Exclude from Statistics" (or its undoing) with reason typed.
    void Exclude(int row, bool excluded, const QString& reason, int answer = IDOK) {
        // The answer is queued before SetExcluded, because the reason box is modal and comes up
        // inside that call. Reason and answer are captured by value, as the handler runs later.
        QueueModal([reason, answer](QDialog& dialog) {
            auto* edit = dialog.findChild<QLineEdit*>("reasonEdit");
            if (edit != nullptr) {
                edit->setText(reason);
            }
            return answer;
        });
        m_frame->HistoryView()->SetExcluded(row, excluded);
        Settle();
    }
    // A new document and frame on the same store and profile, as the next start.
    void Restart() {
        // The old frame goes before its document is replaced, so it is never left with a document
        // that is gone.
        m_frame.reset();
        // The profile, clock and prompt belong to the fixture and outlive both documents, so
        // settings and time carry over as they would between two runs of the program.
        m_doc = std::make_unique<CTenvraDoc>(m_profile, m_wallClock, m_prompt, m_root);
        m_doc->Pref().SetDataFolder(m_dataFolder);
        Connect();
        Settle();
    }
};

} // namespace

TEST_F(StudyRecordTest, EachResultTakenIsOneRowWithEveryField) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Settle();
    Run(1000);
    m_doc->Pref().SetOutputFile(OUTPUT_ALWAYS);
    m_doc->Pref().SetIdNo("7");
    m_doc->Pref().SetStudyNo("S1");
    m_doc->Pref().SetWeight("25g");
    m_doc->Pref().SetSexAge("F 9w");
    // The bytes C3 BC are u umlaut in UTF-8 and 6E is n, so this comment checks that text outside
    // ASCII comes back from the store byte for byte.
    m_doc->Pref().SetComment("gr\xC3\xBC\x6e");
    ASSERT_TRUE(MeasureNext(monitor));
    Settle();
    // Not kept: a row all the same, without a history line or a file.
    m_doc->Pref().SetOutputFile(OUTPUT_NEVER);
    ASSERT_TRUE(MeasureNext(monitor));
    Settle();
    // Read after the second measurement, so these belong to the result that was not kept. It has
    // no history line to compare its stored row with.
    const int sbp = m_doc->ResultSBP();
    const int rate = m_doc->ResultRate();

    const CStudyRows rows = Stored();
    ASSERT_EQ(rows.measurements.size(), 2u);
    const CStudyMeasurement& m = rows.measurements[0];
    EXPECT_EQ(m.host, HostName());
    EXPECT_EQ(m.user, OsUserName());
    EXPECT_EQ(m.device, 1);
    EXPECT_EQ(m.deviceVersion, m_doc->DeviceVersion());
    EXPECT_GT(m.utcMs, 0);
    // Stored times are in milliseconds and the wall clock counts seconds, hence the factor. An
    // upper bound is enough here, as the clock may have moved on since the result was taken.
    EXPECT_LE(m.utcMs, m_wallClock.Now() * 1000) << "the PC's time, from the wall clock";
    EXPECT_EQ(m.stamp.size(), 12u);
    EXPECT_EQ(m.animal, "7");
    EXPECT_EQ(m.study, "S1");
    EXPECT_EQ(m.weight, "25g");
    EXPECT_EQ(m.sexAge, "F 9w");
    EXPECT_EQ(m.comment, "gr\xC3\xBC\x6e");
    EXPECT_GT(m.sbp, 0);
    EXPECT_GT(m.mbp, 0);
    EXPECT_GT(m.dbp, 0);
    EXPECT_GT(m.rate, 0) << "the pulse rate, which the data file does not hold";
    EXPECT_EQ(m.error, 0);
    EXPECT_TRUE(m.kept);
    EXPECT_TRUE(m.saved);
    EXPECT_FALSE(m.setId.empty());
    // The stored number has to be the one the user sees in the first column of the history line.
    EXPECT_EQ(m.number, static_cast<int>(m_frame->HistoryView()->CellText(0, 0).toInt()));
    const auto files = DataFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(m.dataFile, files[0].string());
    std::string hex;
    int error = 0;
    // The hash is worked out again from the file on disk. A hash taken before the file was
    // complete, or a later change to the file, would make the two differ.
    ASSERT_TRUE(Sha256File(files[0].string(), hex, error));
    EXPECT_EQ(m.dataSha256, hex);
    // The session record carries the id of its stored row. Exclusion events name their measurement
    // by this id, so the two must agree.
    EXPECT_EQ(m_frame->Session().Record(0).id, m.id);

    const CStudyMeasurement& notKept = rows.measurements[1];
    EXPECT_FALSE(notKept.kept);
    EXPECT_FALSE(notKept.saved);
    EXPECT_TRUE(notKept.dataFile.empty());
    EXPECT_EQ(notKept.sbp, sbp);
    EXPECT_EQ(notKept.rate, rate);
    // Two rows are stored but the history still has one line, that of the kept result.
    EXPECT_EQ(m_frame->HistoryView()->RowCount(), 1);
}

// A result block whose first parts were lost on the way (a read error, a pipe reset) holds
// the earlier result's bytes there: it is not taken, so no measurement the monitor never made
// gets a file, a history row or a study row. A whole block after it is taken as ever. The
// same with the packet queue and with each packet handed over alone.
class ResultPartsLostTest : public StudyRecordTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ResultPartsLostTest, ABlockWithPartsLostIsNotTaken) {
    m_bUnpaced = GetParam();
    CSimMonitor& monitor = AddMonitor(0);
    m_doc->Pref().SetOutputFile(OUTPUT_ALWAYS);
    Connect();
    Settle();
    Run(1000);
    ASSERT_TRUE(MeasureNext(monitor)); // the block now holds a whole result, store byte set
    Settle();
    ASSERT_EQ(DataFiles().size(), 1u);
    Command(ID_DEV_START);
    ASSERT_TRUE(RunUntil([&] { return monitor.State() == DEV_STATE_VIEW; }, 5000));
    Run(1000);

    ResultBlock r;
    r.sbp = 250;
    r.mbp = 190;
    r.dbp = 160;
    r.rate = 480;
    r.store = 1;
    r.number = 41;
    r.stamp = "270101001500";
    std::uint8_t block[RESULT_BLOCK_SIZE];
    EncodeResultBlock(r, block);
    const auto part = [&](int type) {
        std::uint8_t out[PACKET_SIZE];
        EncodeResultPart(block, type, out);
        return std::vector<std::uint8_t>(out, out + PACKET_SIZE);
    };
    const std::vector<std::vector<int>> lost = {
        {PKT_RESULT_C}, {PKT_RESULT_A, PKT_RESULT_C}, {PKT_RESULT_B, PKT_RESULT_C}};
    for (const std::vector<int>& parts : lost) {
        SCOPED_TRACE("parts " + std::to_string(parts.size()) + ", first " +
                     std::to_string(parts[0]));
        for (int type : parts) {
            monitor.InjectPacket(part(type));
        }
        Run(100);
        Settle();
        EXPECT_NE(m_frame->Layout(), LAYOUT_RESULT);
        EXPECT_EQ(Pane(PANE_MESSAGE), kResultIncomplete);
        EXPECT_EQ(m_frame->HistoryView()->RowCount(), 1);
        EXPECT_EQ(DataFiles().size(), 1u);
        EXPECT_EQ(Stored().measurements.size(), 1u);
        Run(1000);
    }

    for (int type : {PKT_RESULT_A, PKT_RESULT_B, PKT_RESULT_C}) {
        monitor.InjectPacket(part(type));
    }
    Run(100);
    Settle();
    EXPECT_EQ(m_doc->ResultSBP(), 125);
    EXPECT_EQ(m_frame->HistoryView()->RowCount(), 2);
    EXPECT_EQ(DataFiles().size(), 2u);
    const CStudyRows rows = Stored();
    ASSERT_EQ(rows.measurements.size(), 2u);
    EXPECT_TRUE(rows.measurements[1].saved);
    EXPECT_EQ(rows.measurements[1].sbp, 125);
}

INSTANTIATE_TEST_SUITE_P(Result, ResultPartsLostTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Unpaced" : "Queued");
                         });

TEST_F(StudyRecordTest, ExclusionsAreEventsWithUserTimeAndReasonAndTheStatisticsFollow) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Settle();
    Run(1000);
    m_doc->Pref().SetOutputFile(OUTPUT_ALWAYS);
    // With no preliminary measurements all three results count, so the first statistics cell
    // starts at 3 and from here on changes only with the exclusions: 3, 2, then 3 again.
    m_doc->Pref().SavePreliminaryCount(0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(MeasureNext(monitor));
    }
    Settle();
    ASSERT_TRUE(m_frame->RunCommand(ID_VIEW_STATISTICS));
    CStatisticsWindow* stats = m_frame->StatisticsWindow();
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->CellText(0, 0), "3");

    Exclude(1, true, "tail moved, twice");
    EXPECT_TRUE(m_frame->Session().Record(1).excluded);
    EXPECT_EQ(stats->CellText(0, 0), "2");
    // Cancelled: nothing changes, nothing is written.
    Exclude(1, false, "", IDCANCEL);
    EXPECT_TRUE(m_frame->HistoryView()->IsExcluded(1));
    EXPECT_TRUE(m_frame->Session().Record(1).excluded);
    // Moves the clock between the two events so that their times can be told apart.
    m_wallClock.Advance(90);
    // An empty reason is accepted when a row is taken back in; only the answer decides whether the
    // change happens.
    Exclude(1, false, "");
    EXPECT_FALSE(m_frame->Session().Record(1).excluded);
    EXPECT_EQ(stats->CellText(0, 0), "3");

    const CStudyRows rows = Stored();
    // Three boxes were answered but two events are stored, as the cancelled one left none.
    ASSERT_EQ(rows.events.size(), 2u);
    const CStudyEvent& out = rows.events[0];
    EXPECT_EQ(out.kind, STUDY_EVENT_EXCLUDE);
    EXPECT_EQ(out.target, rows.measurements[1].id);
    EXPECT_EQ(out.reason, "tail moved, twice");
    EXPECT_EQ(out.user, OsUserName());
    // If the exclusion was made at second T, the clock now stands at T + 90. The first event must
    // therefore hold T * 1000 and the second (T + 90) * 1000.
    EXPECT_EQ(out.utcMs, (m_wallClock.Now() - 90) * 1000);
    EXPECT_EQ(rows.events[1].kind, STUDY_EVENT_INCLUDE);
    EXPECT_EQ(rows.events[1].utcMs, m_wallClock.Now() * 1000);
}

// The way a lab user excludes a row: the history pane's own context menu on that row, its
// "Exclude from Statistics" chosen with the keyboard, the reason typed in the box.
TEST_F(StudyRecordTest, TheHistoryPanesContextMenuExcludesTheRowItWasOpenedOn) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Settle();
    Run(1000);
    m_doc->Pref().SetOutputFile(OUTPUT_ALWAYS);
    m_doc->Pref().SavePreliminaryCount(0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(MeasureNext(monitor));
    }
    Settle();
    ASSERT_TRUE(m_frame->RunCommand(ID_VIEW_STATISTICS));
    CStatisticsWindow* stats = m_frame->StatisticsWindow();
    ASSERT_NE(stats, nullptr);
    CHistoryView& history = *m_frame->HistoryView();
    // Taken from row 2, which stays included throughout, so it serves as the colour of an ordinary
    // row.
    const QColor normal = history.RowTextColor(2);

    // Opens the menu on row, picks its one entry when choose, else closes it with Escape;
    // returns the entry's text and checked state as the menu showed them.
    auto useMenu = [&](int row, bool choose, QString& text, bool& checked) {
        // Cleared so that a menu that never opens leaves the text empty and fails the caller's
        // comparison, instead of passing on the text of the call before.
        text.clear();
        // Queued before the event is sent, since the menu may keep control until it is closed. The
        // handler captures this call's arguments by reference and so has to run before useMenu
        // returns.
        QTimer::singleShot(0, &history, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                menu = history.findChild<QMenu*>();
            }
            if (menu == nullptr) {
                return;
            }
            if (!menu->actions().isEmpty()) {
                text = menu->actions().front()->text();
                checked = menu->actions().front()->isChecked();
                // Return triggers the active action, so the entry has to be made active before the
                // key is sent.
                menu->setActiveAction(menu->actions().front());
            }
            QTest::keyClick(menu, choose ? Qt::Key_Return : Qt::Key_Escape);
            // A menu that did not react to the key is closed here, or it would stay open and hold
            // up the test.
            if (menu->isVisible()) {
                menu->close();
            }
        });
        // visualRect gives viewport coordinates, so the event goes to the viewport and not to the
        // view itself. The row the menu acts on is found from this point.
        const QPoint at = history.visualRect(history.model()->index(row, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, history.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(history.viewport(), &event);
        Settle();
    };
    // Queued ahead of the menu, because choosing the entry brings up the reason box at once.
    // EXPECT is used inside since ASSERT cannot return from a function with a result.
    QueueModal([](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>("reasonEdit");
        EXPECT_NE(edit, nullptr);
        if (edit != nullptr) {
            edit->setText("animal turned");
        }
        return IDOK;
    });
    QString text;
    // Starts as true so that the check for false also shows that the menu was really read.
    bool checked = true;
    useMenu(1, true, text, checked);
    EXPECT_EQ(text, "Exclude from Statistics");
    EXPECT_FALSE(checked);
    EXPECT_TRUE(history.IsExcluded(1));
    EXPECT_FALSE(history.IsExcluded(0));
    EXPECT_FALSE(history.IsExcluded(2));
    EXPECT_NE(history.RowTextColor(1), normal) << "an excluded row is drawn greyed";
    EXPECT_EQ(history.RowTextColor(2), normal);
    EXPECT_TRUE(m_frame->Session().Record(1).excluded);
    EXPECT_EQ(stats->CellText(0, 0), "2");

    // The menu opened again on that row shows it checked; closed without a choice it
    // changes nothing and asks nothing.
    const std::size_t modals = ModalTitles().size();
    useMenu(1, false, text, checked);
    EXPECT_EQ(text, "Exclude from Statistics");
    EXPECT_TRUE(checked);
    // An unchanged count of boxes shows that closing the menu did not ask for a reason.
    EXPECT_EQ(ModalTitles().size(), modals);
    EXPECT_TRUE(history.IsExcluded(1));

    const CStudyRows rows = Stored();
    ASSERT_EQ(rows.events.size(), 1u);
    EXPECT_EQ(rows.events[0].kind, STUDY_EVENT_EXCLUDE);
    EXPECT_EQ(rows.events[0].target, rows.measurements[1].id);
    EXPECT_EQ(rows.events[0].reason, "animal turned");
}

TEST_F(StudyRecordTest, ARestartBringsBackTheDaysRowsSetsMarksAndExclusions) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Settle();
    Run(1000);
    m_doc->Pref().SetOutputFile(OUTPUT_ALWAYS);
    m_doc->Pref().SavePreliminaryCount(1);
    m_doc->Pref().SetIdNo("A");
    ASSERT_TRUE(MeasureNext(monitor));
    ASSERT_TRUE(MeasureNext(monitor));
    ASSERT_TRUE(m_frame->RunCommand(ID_VIEW_STATISTICS));
    // Results 0 and 1 are in the first set, 2 and 3 in the second. The set begun after the
    // exclusion would start at row 4, which does not exist yet.
    m_frame->StatisticsWindow()->NewSet(); // the same animal, a set of its own
    ASSERT_TRUE(MeasureNext(monitor));
    ASSERT_TRUE(MeasureNext(monitor));
    Settle();
    Exclude(3, true, "noise");
    m_frame->StatisticsWindow()->NewSet(); // and a set started with nothing in it yet

    // The cells are copied as text because the history view is destroyed with its frame in
    // Restart.
    std::vector<std::vector<QString>> cells;
    CHistoryView& history = *m_frame->HistoryView();
    for (int r = 0; r < history.RowCount(); ++r) {
        std::vector<QString> row;
        for (int c = 0; c < HISTORY_COLUMNS; ++c) {
            row.push_back(history.CellText(r, c));
        }
        cells.push_back(row);
    }
    // A copy and not a reference, for the same reason: the session goes with the old frame.
    const CSessionLog before = m_frame->Session();
    // The last NewSet has to reach the store before the frame goes, or the empty set could not
    // come back.
    Settle();

    Restart();
    EXPECT_EQ(m_frame->RestoredDevice(), 1);
    CHistoryView& again = *m_frame->HistoryView();
    // Stops the test on a wrong row count, before the loops index the saved cells.
    ASSERT_EQ(again.RowCount(), 4);
    for (int r = 0; r < again.RowCount(); ++r) {
        for (int c = 0; c < HISTORY_COLUMNS; ++c) {
            EXPECT_EQ(again.CellText(r, c), cells[static_cast<std::size_t>(r)][c]) << r << "," << c;
        }
        EXPECT_EQ(again.IsExcluded(r), r == 3) << r;
    }
    const CSessionLog& after = m_frame->Session();
    ASSERT_EQ(after.Count(), before.Count());
    for (std::size_t r = 0; r < after.Count(); ++r) {
        EXPECT_EQ(after.SetStart(r), before.SetStart(r)) << r;
        EXPECT_EQ(after.IsPreliminary(r, 1), before.IsPreliminary(r, 1)) << r;
        EXPECT_EQ(after.Record(r).excluded, before.Record(r).excluded) << r;
        EXPECT_EQ(after.Record(r).rate, before.Record(r).rate) << r;
    }
    EXPECT_EQ(after.CurrentSetStart(), 4u) << "the empty set started last is still the current one";
    ASSERT_TRUE(m_frame->RunCommand(ID_VIEW_STATISTICS));
    EXPECT_EQ(m_frame->StatisticsWindow()->SetText(), "No measurements in this set yet.");
    // The next result joins that set and goes on the same chain.
    ASSERT_TRUE(MeasureNext(monitor));
    Settle();
    // Index 4 is the fifth result. It starts its own set, so it joined the restored empty set and
    // not the one of rows 2 and 3.
    EXPECT_EQ(m_frame->Session().SetStart(4), 4u);
    EXPECT_EQ(Stored().measurements.size(), 5u);
}

// A result whose data file could not be written and that is saved with Save As from the
// error box: its row stays as written (nothing is updated) and an event names the file and
// its hash; the export, verify, the Study window's reading and the history after a restart
// all have that file.
TEST_F(StudyRecordTest, AResultSavedLaterWithSaveAsIsAnEventWithItsFileAndHash) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Settle();
    Run(1000);
    m_doc->Pref().SetOutputFile(OUTPUT_ALWAYS);
    m_doc->Pref().SetIdNo("9");
    m_doc->Pref().SetStudyNo("S3");
    const std::string elsewhere = m_root + "elsewhere/";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::remove_all(m_dataFolder);
    m_prompt.QueueMessageAnswer(IDSAVEAS);
    m_prompt.QueuePath(elsewhere + "kept.007");
    ASSERT_TRUE(MeasureNext(monitor));
    Settle();
    ASSERT_TRUE(std::filesystem::exists(elsewhere + "kept.007"));
    EXPECT_FALSE(m_frame->HistoryView()->HasNoFile(0));

    CStudyRows rows = Stored();
    ASSERT_EQ(rows.measurements.size(), 1u);
    const CStudyMeasurement& m = rows.measurements[0];
    EXPECT_FALSE(m.saved) << "the row says what was on disk when it was written";
    EXPECT_TRUE(m.dataFile.empty());
    ASSERT_EQ(rows.events.size(), 1u);
    const CStudyEvent& e = rows.events[0];
    EXPECT_EQ(e.kind, STUDY_EVENT_FILE_SAVED);
    EXPECT_EQ(e.target, m.id);
    EXPECT_EQ(e.study, "S3");
    EXPECT_EQ(e.user, OsUserName());
    std::string hex;
    int error = 0;
    ASSERT_TRUE(Sha256File(elsewhere + "kept.007", hex, error));
    EXPECT_EQ(e.value, SavedFileValue(hex, elsewhere + "kept.007"));

    // Saved once more from the File menu: the latest file is the measurement's.
    m_prompt.QueuePath(elsewhere + "again.007");
    Command(ID_FILE_SAVE_RESULT);
    Run(200);
    Settle();
    rows = Stored();
    ASSERT_EQ(rows.events.size(), 2u);
    const CRecordedFile file = RecordedFileOf(rows.measurements[0], LaterSaves(rows.events));
    EXPECT_EQ(file.path, elsewhere + "again.007");
    EXPECT_EQ(file.sha256, hex) << "the same recording";

    CStoreResult result;
    auto store = OpenSqliteStore(m_studyStore, result);
    ASSERT_TRUE(store) << result.message;
    const CVerifyReport report = VerifyStudyRecord(*store);
    EXPECT_TRUE(report.ok) << report.Summary();
    EXPECT_EQ(report.filesChecked, 2u) << report.Summary();
    const std::string csv = StudyRecordCsv(rows);
    EXPECT_NE(csv.find("," + elsewhere + "again.007," + hex + ","), std::string::npos) << csv;
    const CStudyData study = StudyDataOf("S3", rows);
    ASSERT_EQ(study.readings.size(), 1u);
    EXPECT_EQ(study.readings[0].dataFile, elsewhere + "again.007");

    Restart();
    ASSERT_EQ(m_frame->Session().Count(), 1u);
    EXPECT_EQ(m_frame->Session().Record(0).dataFile, elsewhere + "again.007");
}

// A data folder whose name is no UTF-8: the record keeps the file's bytes, for the row's own
// file and for one saved later, so verify finds both, the export shows them escaped
// reversibly and the history after a restart points at them; a kept result that never got a
// file is marked so after the restart as before it.
TEST_F(StudyRecordTest, AFileInAFolderWhoseNameIsNoUtf8KeepsItsBytesAndOneWithoutStaysMarked) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Settle();
    Run(1000);
    const std::string odd = m_root + "caf\xE9 \x80\\x41/";
    std::filesystem::create_directory(odd);
    m_doc->Pref().SetOutputFile(OUTPUT_ALWAYS);
    m_doc->Pref().SetIdNo("5");
    m_doc->Pref().SetDataFolder(odd);
    ASSERT_TRUE(MeasureNext(monitor));
    Settle();
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(odd)) {
        written.push_back(entry.path().string());
    }
    ASSERT_EQ(written.size(), 1u);
    const std::string later = odd + "later.007";
    m_doc->Pref().SetDataFolder(m_root + "gone/");
    std::filesystem::remove_all(m_root + "gone/");
    m_prompt.QueueMessageAnswer(IDSAVEAS); // its write fails: saved into the odd folder
    m_prompt.QueuePath(later);
    ASSERT_TRUE(MeasureNext(monitor));
    Settle();
    m_prompt.QueueMessageAnswer(IDOK); // and this one gets no file at all
    ASSERT_TRUE(MeasureNext(monitor));
    Settle();
    ASSERT_TRUE(std::filesystem::exists(later));
    CHistoryView& history = *m_frame->HistoryView();
    ASSERT_EQ(history.RowCount(), 3);
    EXPECT_TRUE(history.HasNoFile(2));
    const QString shown = history.CellText(2, 0);

    const CStudyRows rows = Stored();
    ASSERT_EQ(rows.measurements.size(), 3u);
    EXPECT_EQ(rows.measurements[0].dataFile, written[0]);
    const auto saves = LaterSaves(rows.events);
    EXPECT_EQ(RecordedFileOf(rows.measurements[1], saves).path, later);
    EXPECT_EQ(RecordedFileOf(rows.measurements[2], saves).path, "");
    CStoreResult result;
    auto store = OpenSqliteStore(m_studyStore, result);
    ASSERT_TRUE(store) << result.message;
    const CVerifyReport report = VerifyStudyRecord(*store);
    EXPECT_TRUE(report.ok) << report.Summary();
    EXPECT_EQ(report.filesChecked, 2u) << report.Summary();
    EXPECT_EQ(report.filesMissing, 0u) << report.Summary();
    const std::string csv = StudyRecordCsv(rows);
    const std::string escaped = m_root + "caf\\xE9 \\x80\\\\x41/";
    EXPECT_NE(csv.find("," + escaped + "later.007,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("," + escaped + written[0].substr(odd.size()) + ","), std::string::npos)
        << csv;

    Restart();
    const CSessionLog& session = m_frame->Session();
    ASSERT_EQ(session.Count(), 3u);
    EXPECT_EQ(session.Record(0).dataFile, written[0]);
    EXPECT_EQ(session.Record(1).dataFile, later);
    CHistoryView& again = *m_frame->HistoryView();
    EXPECT_FALSE(again.HasNoFile(0));
    EXPECT_FALSE(again.HasNoFile(1)) << "the later save names its file";
    EXPECT_TRUE(again.HasNoFile(2)) << "as before the restart";
    EXPECT_EQ(again.CellText(2, 0), shown);
}

TEST_F(StudyRecordTest, ALockedStoreIsToldOnceAndItsRowsAreWrittenOnceItIsFree) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Settle();
    Run(1000);
    m_doc->Pref().SetOutputFile(OUTPUT_ALWAYS);
    ASSERT_TRUE(MeasureNext(monitor));
    // The first row is in the store before the lock is taken, so exactly the two results that
    // follow have to wait.
    Settle();
    // Another program holds the store's write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_studyStore.c_str(), &other), SQLITE_OK);
    // EXCLUSIVE takes the lock at once; a plain BEGIN would take none until the first statement
    // that needs it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    m_prompt.ClearAsks();
    ASSERT_TRUE(MeasureNext(monitor));
    Settle();
    ASSERT_TRUE(MeasureNext(monitor));
    Settle();
    EXPECT_EQ(m_frame->StudyRowsWaiting(), 2u);
    // Counts the boxes that name the lock. Two writes fail, so a box for each failure would give
    // 2.
    int boxes = 0;
    for (const std::string& text : m_prompt.MessageTexts()) {
        boxes += text.find("locked by another program") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(boxes, 1) << "told once in a box";
    EXPECT_NE(Pane(PANE_MESSAGE).find("locked by another program"), std::string::npos)
        << Pane(PANE_MESSAGE);
    EXPECT_TRUE(m_timers.IsTimerSet(TIMER_STORE_RETRY));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The retry timer is fired by hand instead of waiting out its period. Settle then waits for
    // the rows it sets going.
    m_frame->OnTimer(TIMER_STORE_RETRY);
    Settle();
    EXPECT_EQ(m_frame->StudyRowsWaiting(), 0u);
    EXPECT_FALSE(m_timers.IsTimerSet(TIMER_STORE_RETRY));
    const CStudyRows rows = Stored();
    EXPECT_EQ(rows.measurements.size(), 3u);
    std::set<std::string> ids;
    for (const CStudyMeasurement& m : rows.measurements) {
        ids.insert(m.id);
    }
    // Three rows with three different ids: none was lost while waiting and none was written twice
    // by the retry.
    EXPECT_EQ(ids.size(), 3u);
}

TEST_F(StudyRecordTest, ClosingDuringARecordingAsksFirst) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Settle();
    Run(1000);
    Command(ID_DEV_START);
    // The start command does not reach the recording state at once, and the question belongs to
    // that state, so the test waits for it.
    ASSERT_TRUE(RunUntil([&] { return m_frame->DevState() == DEV_STATE_RECORD; }, 20000));
    m_prompt.ClearAsks();
    // Answers are queued before close, which asks within the call. No keeps the window open; the
    // Yes queued later lets the second close go through.
    m_prompt.QueueMessageAnswer(IDNO);
    m_frame->close();
    EXPECT_TRUE(m_frame->isVisible());
    ASSERT_EQ(m_prompt.MessageTexts().size(), 1u);
    EXPECT_EQ(m_prompt.MessageTexts()[0], kCloseWhileRecording);
    m_prompt.QueueMessageAnswer(IDYES);
    m_frame->close();
    EXPECT_FALSE(m_frame->isVisible());
    (void)monitor;
}

TEST_F(StudyRecordTest, ClosingOtherwiseAsksNothing) {
    AddMonitor(0);
    Connect();
    Settle();
    // Drops whatever was asked while connecting, so that the empty list at the end speaks for the
    // close alone.
    m_prompt.ClearAsks();
    m_frame->close();
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_TRUE(m_prompt.MessageTexts().empty());
}
