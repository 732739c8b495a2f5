// A result's data file on its way to disk: written off the user-interface thread in the
// results' order, a write that fails keeps the result for Save As, a close waits for the
// files under way, and results that come while "Save to File?" is open each get their own
// question.
#include "frame_fixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "chooser_driver.h"
#include "data/data_file.h"
#include "frame/frame_texts.h"
#include "platform/events.h"
#include "platform/paths.h"
#include "settings/monitor_setting.h"
#include "views/history_view.h"

namespace {

namespace fs = std::filesystem;

// Permissions do not bind root: while the disk refuses, act as an ordinary user (the whole
// process, the writer thread included).
class CAsOrdinaryUser {
public:
    CAsOrdinaryUser() {
        if (::geteuid() == 0) {
            m_bDropped = ::seteuid(65534) == 0;
        }
    }
    ~CAsOrdinaryUser() { Restore(); }
    void Restore() {
        if (m_bDropped) {
            EXPECT_EQ(::seteuid(0), 0);
            m_bDropped = false;
        }
    }
    bool Effective() const { return ::geteuid() != 0; }

private:
    bool m_bDropped = false;
};

class ResultFileTest : public FrameFixture {
protected:
    // Back to View and one more measurement.
    bool MeasureAgain() {
        Command(ID_DEV_START);
        if (!RunUntil([this] { return m_frame->Layout() == LAYOUT_WAVE; }, 5000)) {
            return false;
        }
        Run(1000);
        return Measure();
    }

    CSimRecording LastRecording(std::size_t monitor = 0) {
        CSimRecording rec;
        EXPECT_TRUE(m_backend->Monitor(monitor).LastRecording(rec));
        return rec;
    }

    // The file holds this recording (as far as it fits).
    static void ExpectHolds(const std::string& path, const CSimRecording& rec) {
        CDataFileContent content;
        std::string error;
        ASSERT_TRUE(ReadDataFile(path, content, error)) << path << ": " << error;
        EXPECT_EQ(content.sbp, rec.result.sbp) << path;
        const std::size_t n = std::min<std::size_t>(rec.press.size(), DATA_FILE_SAMPLES);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(content.press[i], rec.press[i]) << path << " sample " << i;
        }
    }

    static std::string WriteError(const std::string& path, int error) {
        return "File Write Error!\n" + path + ": " + SystemErrorText(error);
    }

    // Handles messages, without moving virtual time, until the frame's files are written
    // and shown (a detached writer's own thread, say), bounded in real time.
    bool AwaitWrites() {
        m_bAwaitWrites = true;
        Pump();
        return m_frame->WritesOutstanding() == 0;
    }
};

TEST_F(ResultFileTest, ASlowDiskKeepsTheOrderRowThenSavedAsOrTheBoxAndTheNextResultWaits) {
    AddMonitor(0);
    m_doc->Pref().SetFilenameType(FILENAME_FREE); // each result's name is the test's
    Connect();
    Run(1000);
    const std::string first = m_root + "missing/first.007"; // no such folder: ENOENT
    const std::string second = m_dataFolder + "second.007";
    m_prompt.QueuePath(first);
    m_prompt.QueuePath(second);

    m_bAwaitWrites = false;
    CHeldDisk disk(*m_frame);
    ASSERT_TRUE(Measure());
    ASSERT_TRUE(MeasureAgain());
    const CSimRecording rec2 = LastRecording();
    // Both results were shown at once; nothing of their files while the disk holds them.
    EXPECT_EQ(m_frame->HistoryView()->RowCount(), 0);
    EXPECT_TRUE(m_prompt.MessageTexts().empty());
    EXPECT_TRUE(DataFiles().empty());
    EXPECT_EQ(m_frame->WritesOutstanding(), 3u);

    // What the user sees, in order: each row with the message pane as it was then, and
    // the box with the rows there were while it was open.
    std::vector<std::string> seen;
    QObject::connect(m_frame->HistoryView()->model(), &QAbstractItemModel::rowsInserted,
                     [&] { seen.push_back("row; pane: " + Pane(PANE_MESSAGE)); });
    m_prompt.QueueMessageHandler([&](const std::string& text) {
        seen.push_back("box " + text +
                       "; rows: " + std::to_string(m_frame->HistoryView()->RowCount()));
        return IDOK;
    });
    disk.Release();
    ASSERT_TRUE(AwaitWrites());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].substr(0, 4), "row;");
    EXPECT_EQ(seen[1], "box " + WriteError(first, ENOENT) + "; rows: 1");
    EXPECT_EQ(seen[2].find("Saved as"), std::string::npos) << seen[2]; // not before its row
    EXPECT_EQ(Pane(PANE_MESSAGE), "Saved as second.007");

    CHistoryView& history = *m_frame->HistoryView();
    ASSERT_EQ(history.RowCount(), 2);
    EXPECT_TRUE(history.HasNoFile(0));
    EXPECT_EQ(history.ToolTip(0).toStdString(), WriteError(first, ENOENT));
    EXPECT_EQ(history.CellText(0, 0).toStdString().substr(0, 1), kHistoryNoFileMark);
    EXPECT_FALSE(history.HasNoFile(1));
    EXPECT_EQ(m_frame->Session().Record(0).dataFile, "");
    EXPECT_EQ(m_frame->Session().Record(1).dataFile, "second.007");
    ExpectHolds(second, rec2);
}

// A data file that cannot be written: the box names it and why, and offers Save As as
// often as needed; File "Save Result As..." saves the kept result too, until the next one.
class UnwritableFolderTest : public ResultFileTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(UnwritableFolderTest, TheResultStaysForSaveAsUntilTheNextMeasurement) {
    const std::string fault = GetParam();
    AddMonitor(0);
    Connect();
    Run(1000);
    const std::string elsewhere = m_root + "elsewhere/";
    fs::create_directory(elsewhere);
    // Open to the ordinary user (whose group may still be root's) but for the data folder.
    fs::permissions(m_root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(elsewhere, fs::perms::all);

    m_bAwaitWrites = false;
    auto disk = std::make_unique<CHeldDisk>(*m_frame);
    ASSERT_TRUE(Measure());
    const CSimRecording rec1 = LastRecording();
    std::unique_ptr<CAsOrdinaryUser> user;
    int error = ENOENT;
    if (fault == "ReadOnly") {
        fs::permissions(m_dataFolder, fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
        user = std::make_unique<CAsOrdinaryUser>();
        if (!user->Effective()) {
            GTEST_SKIP() << "cannot drop root rights here";
        }
        error = EACCES;
    } else {
        fs::remove_all(m_dataFolder);
    }

    // The box, Save As into a folder that is not there either, the box again, Save As.
    std::vector<std::string> boxes;
    std::vector<bool> marked;
    for (int i = 0; i < 2; ++i) {
        m_prompt.QueueMessageHandler([&](const std::string& text) {
            boxes.push_back(text);
            marked.push_back(m_frame->HistoryView()->HasNoFile(0));
            return IDSAVEAS;
        });
    }
    m_prompt.QueuePath(elsewhere + "missing/x.007");
    m_prompt.QueuePath(elsewhere + "kept.007");
    disk->Release();
    ASSERT_TRUE(AwaitWrites());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].substr(0, boxes[0].find('\n')), "File Write Error!");
    EXPECT_EQ(boxes[0].substr(boxes[0].rfind(':')), ": " + SystemErrorText(error));
    EXPECT_EQ(boxes[0].find(m_dataFolder), boxes[0].find('\n') + 1) << boxes[0];
    EXPECT_EQ(boxes[1], WriteError(elsewhere + "missing/x.007", ENOENT));
    EXPECT_EQ(marked, (std::vector<bool>{true, true})) << "the row shows no file was written";
    for (const CPromptAsk& ask : m_prompt.Asks()) {
        if (ask.kind == CPromptAsk::Message) {
            EXPECT_EQ(ask.flags & MB_TYPEMASK, MB_SAVEASOK);
        }
    }
    ExpectHolds(elsewhere + "kept.007", rec1);
    EXPECT_EQ(Pane(PANE_MESSAGE), "Saved as kept.007");
    EXPECT_FALSE(m_frame->HistoryView()->HasNoFile(0)) << "saved after all";
    EXPECT_EQ(m_frame->Session().Record(0).dataFile, "kept.007");

    // The File menu saves it once more.
    EXPECT_TRUE(m_frame->IsCommandEnabled(ID_FILE_SAVE_RESULT));
    m_prompt.QueuePath(elsewhere + "again.007");
    Command(ID_FILE_SAVE_RESULT);
    ASSERT_TRUE(AwaitWrites());
    ExpectHolds(elsewhere + "again.007", rec1);

    // The disk is back: the next measurement's file goes where it belongs, and it is the
    // one the File menu saves from now on.
    if (user) {
        user->Restore();
        fs::permissions(m_dataFolder, fs::perms::owner_all);
    } else {
        fs::create_directory(m_dataFolder);
    }
    m_prompt.ClearAsks();
    ASSERT_TRUE(MeasureAgain());
    ASSERT_TRUE(AwaitWrites());
    const CSimRecording rec2 = LastRecording();
    ASSERT_EQ(DataFiles().size(), 1u);
    ExpectHolds(DataFiles()[0].string(), rec2);
    EXPECT_TRUE(m_prompt.MessageTexts().empty());
    m_prompt.QueuePath(elsewhere + "third.007");
    Command(ID_FILE_SAVE_RESULT);
    ASSERT_TRUE(AwaitWrites());
    ExpectHolds(elsewhere + "third.007", rec2);
    EXPECT_EQ(m_frame->HistoryView()->RowCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Fault, UnwritableFolderTest, ::testing::Values("ReadOnly", "Removed"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });


// A data folder whose name is no UTF-8: File "Save Result As..." through the real chooser
// starts in that folder and saves into it, not into a folder Qt's text for it names.
TEST_F(ResultFileTest, SaveResultAsThroughTheRealChooserSavesIntoAFolderOfOddBytes) {
    AddMonitor(0);
    Connect();
    Run(1000);
    m_dataFolder = m_root + "caf\xE9/";
    fs::create_directory(m_dataFolder);
    m_doc->Pref().SetDataFolder(m_dataFolder);
    ASSERT_TRUE(Measure());
    ASSERT_TRUE(AwaitWrites());
    ASSERT_EQ(DataFiles().size(), 1u);
    const std::string written = DataFiles()[0].string();
    const std::string copy = m_dataFolder + "copy" + written.substr(written.rfind('.'));

    CQtPrompt real(m_frame.get());
    QStringList listed;
    m_prompt.QueuePathHandler([&](const CFileRequest& request) {
        WhenChooserShown([&](QFileDialog& box) {
            listed = box.directory().entryList(QDir::Files);
            box.selectFile("copy"); // in place of the data file written there
            auto* name = box.findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->text(), "copy");
            QMetaObject::invokeMethod(&box, "accept");
        });
        return real.SaveAs(request);
    });
    Command(ID_FILE_SAVE_RESULT);
    ASSERT_TRUE(AwaitWrites());
    EXPECT_EQ(listed.size(), 1) << "the chooser shows the data folder";
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(DataFiles().size(), 2u);
    EXPECT_EQ(Pane(PANE_MESSAGE), "Saved as " + fs::path(copy).filename().string());
}

TEST_F(ResultFileTest, ACloseWaitsForTheFileUnderWay) {
    AddMonitor(0);
    Connect();
    Run(1000);
    m_bAwaitWrites = false;
    CHeldDisk disk(*m_frame);
    ASSERT_TRUE(Measure());
    const CSimRecording rec = LastRecording();
    Run(1000); // the monitor reads Result: no recording to ask about at the close

    Command(ID_APP_EXIT);
    Pump();
    EXPECT_TRUE(m_frame->isVisible()) << "held while the file is written";
    EXPECT_TRUE(m_frame->CloseWaitsForWrites());
    EXPECT_TRUE(m_frame->RunsLinkThreads());
    EXPECT_EQ(Pane(PANE_MESSAGE), kWaitingForWrites);
    Run(3000); // the window keeps working meanwhile
    EXPECT_TRUE(m_prompt.MessageTexts().empty());

    disk.Release();
    ASSERT_TRUE(AwaitWrites());
    EXPECT_FALSE(m_frame->isVisible()) << "closed once the file was written";
    EXPECT_FALSE(m_frame->RunsLinkThreads());
    ASSERT_EQ(DataFiles().size(), 1u);
    ExpectHolds(DataFiles()[0].string(), rec);
    EXPECT_EQ(m_frame->HistoryView()->RowCount(), 1) << "its outcome was shown before";
}

TEST_F(ResultFileTest, ADiskThatDoesNotAnswerHoldsACloseOnlyAsLongAsTheUserWants) {
    AddMonitor(0);
    Connect();
    Run(1000);
    m_bAwaitWrites = false;
    CHeldDisk disk(*m_frame);
    ASSERT_TRUE(Measure());
    Run(1000); // the monitor reads Result: no recording to ask about at the close

    Command(ID_APP_EXIT);
    Run(TIMER_CLOSE_WAIT_MS - 500);
    EXPECT_TRUE(m_prompt.MessageTexts().empty());
    m_prompt.QueueMessageAnswer(IDYES); // wait longer
    Run(1000);
    EXPECT_EQ(m_prompt.MessageTexts(), std::vector<std::string>{kDiskNotAnswering});
    EXPECT_TRUE(m_frame->isVisible());
    m_prompt.QueueMessageAnswer(IDNO); // close without it
    Run(TIMER_CLOSE_WAIT_MS - 1000);
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_TRUE(RunUntil([this] { return !m_frame->isVisible(); }, 2000));
    EXPECT_EQ(m_prompt.MessageTexts().size(), 2u);
    EXPECT_FALSE(m_frame->RunsLinkThreads());
    EXPECT_TRUE(DataFiles().empty());

    // The disk comes back: the thread let go of writes the file on its own.
    disk.Release();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (DataFiles().empty() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(DataFiles().size(), 1u);
}

TEST_F(ResultFileTest, InquireWithTimerModeAsksAboutEachResultInTurn) {
    CSimMonitor& monitor = AddMonitor(0);
    m_doc->Pref().SetOutputFile(OUTPUT_INQUIRE);
    m_doc->Pref().SetTimerMode(1);
    TimerList list{};
    list[0] = 30;
    list[1] = -30;
    m_doc->SetTimerList(list);
    Connect();
    Run(1000);

    // The first question stays open until the schedule's next recording has finished.
    std::vector<CSimRecording> asked; // the recording shown while each question was open
    bool open = false;
    bool nested = false;
    m_prompt.QueueMessageHandler([&](const std::string& text) {
        EXPECT_EQ(text, "Save to File?");
        asked.push_back(LastRecording());
        open = true;
        EXPECT_TRUE(RunUntil([&] { return monitor.Measurements() >= 2; }, 120000));
        Run(2000);
        open = false;
        return IDYES;
    });
    m_prompt.QueueMessageHandler([&](const std::string& text) {
        EXPECT_EQ(text, "Save to File?");
        nested = open;
        asked.push_back(LastRecording());
        return IDYES;
    });
    ASSERT_TRUE(Measure());
    ASSERT_TRUE(RunUntil([&] { return asked.size() >= 2; }, 60000));
    ASSERT_TRUE(AwaitWrites());
    EXPECT_FALSE(nested) << "the second question came after the first had been answered";
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].result.sbp, asked[1].result.sbp);

    // Two results, two files, each its own recording; two history rows in their order.
    std::vector<fs::path> files = DataFiles();
    ASSERT_EQ(files.size(), 2u);
    std::sort(files.begin(), files.end());
    ExpectHolds(files[0].string(), asked[0]);
    ExpectHolds(files[1].string(), asked[1]);
    ASSERT_EQ(m_frame->HistoryView()->RowCount(), 2);
    EXPECT_EQ(m_frame->HistoryView()->CellText(0, 2).toInt(), HalfToUnit(asked[0].result.sbp));
    EXPECT_EQ(m_frame->HistoryView()->CellText(1, 2).toInt(), HalfToUnit(asked[1].result.sbp));
    const auto texts = m_prompt.MessageTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Save to File?"), 2);
}

} // namespace

namespace {

// Not a test of behaviour: with TENVRA_SHOTS=DIR set, saves the error box of a data file that
// could not be written (as the program shows it) and the main window with the history row
// of that result, for a person to look at.
TEST_F(ResultFileTest, ShotsOfAFileThatCouldNotBeWritten) {
    const char* dir = std::getenv("TENVRA_SHOTS");
    if (dir == nullptr) {
        GTEST_SKIP() << "TENVRA_SHOTS not set";
    }
    AddMonitor(0);
    Connect();
    Run(1000);
    m_frame->resize(1000, 620);
    fs::remove_all(m_dataFolder);
    ASSERT_TRUE(Measure());
    ASSERT_TRUE(AwaitWrites());
    m_frame->grab().save(QDir(dir).filePath("result-no-file.png"));
    ASSERT_FALSE(m_prompt.MessageTexts().empty());
    CQtPrompt real(m_frame.get());
    QTimer::singleShot(200, [dir] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            box->grab().save(QDir(dir).filePath("write-error-box.png"));
            box->close();
            if (auto* dialog = qobject_cast<QDialog*>(box)) {
                dialog->done(QDialog::Rejected);
            }
        }
    });
    real.MessageBox(m_prompt.MessageTexts().back(), kProgramCaption,
                    MB_SAVEASOK | MB_ICONEXCLAMATION);
}

} // namespace
