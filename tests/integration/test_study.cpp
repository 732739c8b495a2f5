// What the lab does with a session: the history with its animal information, exported.
#include "frame_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QUrl>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <fstream>
#include <sstream>

#include "csv_reader.h"
#include "settings/monitor_setting.h"
#include "views/history_view.h"
#include "views/picture_file.h"
#include "views/result_view.h"
#include "data/data_file.h"
#include "study/sqlite_store.h"
#include "views/review_axes.h"
#include "views/study_window.h"
#include "views/review_window.h"
#include "views/statistics_window.h"

namespace {

// Adds to the frame fixture what the tests below share: taking one result after another, finding
// the open review windows, and reading a written file back byte for byte.
class StudyTest : public FrameFixture {
protected:
    // From View (or a result) to the next result.
    bool MeasureNext(CSimMonitor& monitor) {
        // A shown result has to be left with Start before the monitor can measure again. In other
        // layouts this step is skipped and Measure() runs directly, so the first call in a test
        // needs no special case.
        if (m_frame->Layout() == LAYOUT_RESULT) {
            Command(ID_DEV_START);
            // Gives up after 5000 and returns false instead of failing here, so that the caller's
            // ASSERT_TRUE stops the test at the measurement that went wrong.
            if (!RunUntil([&] { return monitor.State() == DEV_STATE_VIEW; }, 5000)) {
                return false;
            }
            Run(1000);
        }
        return Measure();
    }
    // Searches the frame's children by object name and keeps those that really are review windows.
    // The pointers are not owned and hold only while the windows live. A closed window is still
    // found until its deferred deletion has been carried out.
    std::vector<CReviewWindow*> Reviews() const {
        std::vector<CReviewWindow*> found;
        for (QWidget* w : m_frame->findChildren<QWidget*>("review")) {
            if (auto* review = dynamic_cast<CReviewWindow*>(w)) {
                found.push_back(review);
            }
        }
        return found;
    }
    // Binary mode keeps line ends and UTF-8 bytes as they are on disk. A file that cannot be
    // opened gives an empty string, so a missing file shows up in the caller's comparison.
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(StudyTest, ExportedHistoryReadsBackWithItsAnimalInformation) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    // The texts as the Animal dialog leaves them in the store (UTF-8).
    const std::string comment = "say \"hi\", then; \xC3\xA9t\xC3\xA9";
    m_doc->Pref().SetOutputFile(OUTPUT_ALWAYS); // the error row is kept too
    m_doc->Pref().SetIdNo("7");
    m_doc->Pref().SetStudyNo("S1");
    m_doc->Pref().SetWeight("25g");
    // The quotes, comma, semicolon and two-byte characters in this text are what a CSV writer has
    // to quote or pass through unchanged. A plain word would not test that.
    m_doc->Pref().SetComment(comment);
    ASSERT_TRUE(MeasureNext(monitor));
    // Has to be set before the measurement it applies to. It makes the second row carry code 16 in
    // error_code and leave its sbp field empty.
    monitor.SetNextResultError(16);
    ASSERT_TRUE(MeasureNext(monitor));
    m_doc->Pref().SetIdNo("8");
    m_doc->Pref().SetComment("plain");
    ASSERT_TRUE(MeasureNext(monitor));
    ASSERT_EQ(m_frame->HistoryView()->RowCount(), 3);
    const auto files = DataFiles();

    const std::string out = m_root + "/export.csv";
    m_prompt.QueuePath(out);
    ASSERT_TRUE(m_frame->RunCommand(ID_FILE_EXPORT_HISTORY));
    bool ok = false;
    const auto rows = ReadCsv(Slurp(out), ok);
    ASSERT_TRUE(ok);
    // One header line and one line for each of the three results.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"date", "time", "animal", "study", "weight",
                                                 "sex_age", "comment", "sbp", "mbp", "dbp",
                                                 "pulse_rate", "error_code", "preliminary",
                                                 "excluded", "data_file", "monitor_stamp"}));
    for (int i = 0; i < 3; ++i) {
        // Skips the header: history row 0 is CSV row 1.
        const auto& row = rows[static_cast<std::size_t>(i + 1)];
        ASSERT_EQ(row.size(), 16u);
        // The monitor's stamp YYMMDDhhmmss in a column of its own; the date in ISO 8601.
        const std::string& stamp = row[15];
        ASSERT_EQ(stamp.size(), 12u);
        // The stamp's two-digit year gets "20" in front: a stamp of 270101001500 must give
        // 2027-01-01.
        EXPECT_EQ(row[0], "20" + stamp.substr(0, 2) + "-" + stamp.substr(2, 2) + "-" +
                              stamp.substr(4, 2));
        const CHistoryView& history = *m_frame->HistoryView();
        // The values are those the history row shows; "---" there is empty here.
        for (int column : {1, 2, 3, 4}) {
            std::string cell = history.CellText(i, column).toStdString();
            // The two column orders differ. History column 1 is the pulse rate, which is CSV
            // column 10; history columns 2, 3 and 4 are the pressures, in CSV columns 7, 8 and 9.
            EXPECT_EQ(row[static_cast<std::size_t>(column == 1 ? 10 : column + 5)],
                      cell == "---" ? "" : cell)
                << i << " " << column;
        }
        EXPECT_EQ(row[1], history.CellText(i, 5).toStdString());
        EXPECT_EQ(row[12], "0");
        EXPECT_EQ(row[13], "0");
    }
    EXPECT_EQ(rows[1][2], "7");
    EXPECT_EQ(rows[1][3], "S1");
    EXPECT_EQ(rows[1][4], "25g");
    EXPECT_EQ(rows[1][6], comment);
    EXPECT_EQ(rows[2][6], comment);
    EXPECT_EQ(rows[3][6], "plain");
    EXPECT_EQ(rows[1][11], "0");
    EXPECT_EQ(rows[2][11], "16");
    EXPECT_EQ(rows[2][7], ""); // an error hides the pressures
    EXPECT_EQ(rows[3][2], "8");
    ASSERT_EQ(files.size(), 3u);
    // The data_file column holds the file name without its folder, so the names are compared with
    // filename() and not with the whole path.
    std::vector<std::string> named = {rows[1][14], rows[2][14], rows[3][14]};
    for (const auto& file : files) {
        EXPECT_NE(std::find(named.begin(), named.end(), file.filename().string()), named.end())
            << file;
    }
    EXPECT_EQ(Pane(PANE_MESSAGE), "History exported to export.csv");
}

TEST_F(StudyTest, AnExportThatCannotBeWrittenSaysSoAndLeavesNothing) {
    StartFrame();
    // A successful export first, so that the message pane holds a line which the failed export
    // must then replace.
    m_prompt.QueuePath(m_root + "/first.csv");
    m_frame->RunCommand(ID_FILE_EXPORT_HISTORY);
    EXPECT_EQ(Pane(PANE_MESSAGE), "History exported to first.csv");
    m_prompt.QueuePath(m_root + "/no-such-folder/export.csv");
    m_frame->RunCommand(ID_FILE_EXPORT_HISTORY);
    const auto texts = m_prompt.MessageTexts();
    // The asks are not cleared after the first export, so a count of one also shows that the
    // successful export put up no message box.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Cannot write export.csv: No such file or directory");
    // A missing target folder is reported, not created.
    EXPECT_FALSE(std::filesystem::exists(m_root + "/no-such-folder"));
    // The earlier export's line does not stand for this one.
    EXPECT_EQ(Pane(PANE_MESSAGE), "History not exported");
    // Cancelled: nothing asked beyond the chooser, nothing written.
    m_prompt.ClearAsks();
    // No path is queued this time, which makes the chooser return as cancelled.
    m_frame->RunCommand(ID_FILE_EXPORT_HISTORY);
    EXPECT_TRUE(m_prompt.MessageTexts().empty());
}

TEST_F(StudyTest, StatisticsFollowTheHistoryWithPreliminaryAndExcludedRows) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    m_doc->Pref().SetIdNo("M12");
    ASSERT_TRUE(MeasureNext(monitor)); // another animal's row: not in the set
    m_doc->Pref().SetIdNo("M13");
    ASSERT_TRUE(m_frame->RunCommand(ID_VIEW_STATISTICS));
    CStatisticsWindow* stats = m_frame->StatisticsWindow();
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(stats->isVisible());
    stats->SetPreliminary(3);
    // The count is written to the profile as soon as it is set. The default of -1 tells a missing
    // entry from a stored 3.
    EXPECT_EQ(m_profile.GetInt(m_doc->Pref().SectionName(), "statPreliminary", -1), 3);
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(MeasureNext(monitor)) << i;
        // The text counts history rows from 1, and row 1 belongs to M12. The set therefore reads
        // "2 to 2" after the first pass and "2 to 13" after the last.
        EXPECT_EQ(stats->SetText(), QString("Animal M13: history rows 2 to %1").arg(i + 2));
    }
    CHistoryView& history = *m_frame->HistoryView();
    // Row indexes here start at 0. Row 7 lies beyond the three preliminary rows 1 to 3, so it
    // moves from kept to excluded: the 12 rows of the set split into 8 + 3 + 1.
    history.SetExcluded(7, true); // as the context menu does
    EXPECT_NE(history.RowTextColor(7), history.RowTextColor(8)); // greyed
    EXPECT_EQ(stats->CountsText(), "Kept 8, preliminary 3, excluded 1, with error 0");

    // The figures from the history pane's own cells: rows 4..12 of the set but history row 7.
    for (int column = 1; column <= 4; ++column) {
        std::vector<double> values;
        // Row 0 is the other animal and rows 1 to 3 are preliminary. Rows 4 to 12 are nine values,
        // eight without row 7.
        for (int row = 4; row < 13; ++row) {
            if (row != 7) {
                values.push_back(history.CellText(row, column).toDouble());
            }
        }
        double mean = 0, squares = 0;
        for (double v : values) {
            mean += v / static_cast<double>(values.size());
        }
        for (double v : values) {
            squares += (v - mean) * (v - mean);
        }
        // Maps history columns to statistics rows: 2, 3 and 4 become rows 0, 1 and 2, and the
        // pulse rate in column 1 becomes row 3.
        const int statsRow = column == 1 ? 3 : column - 2; // pulse rate is the last row
        EXPECT_EQ(stats->CellText(statsRow, 0), "8");
        EXPECT_EQ(stats->CellText(statsRow, 1), QString::number(mean, 'f', 1)) << column;
        // This is the sample standard deviation, so the eight values are divided by n - 1 = 7.
        // Dividing by 8 would give a smaller figure.
        EXPECT_EQ(stats->CellText(statsRow, 2), QString::number(std::sqrt(squares / 7), 'f', 1))
            << column;
    }
    stats->Copy();
    const QString copied = QApplication::clipboard()->text();
    // The copied text is tab-separated, with an empty first heading above the row names. Only the
    // start is compared, because the figures after it come from the measurements.
    EXPECT_TRUE(copied.startsWith("\tn\tMean\tSD\tMin\tMax\nSBP\t8\t")) << copied.toStdString();

    // With this variable set to a folder, pictures of the windows are saved there for looking at.
    // The checks do not depend on it.
    if (const char* dir = std::getenv("TENVRA_SHOTS")) {
        Pump();
        stats->grab().save(QDir(dir).filePath("statistics.png"));
        m_frame->grab().save(QDir(dir).filePath("frame-history-excluded.png"));
    }

    // Included again, and a new set: the figures follow at once.
    history.SetExcluded(7, false);
    EXPECT_EQ(stats->CountsText(), "Kept 9, preliminary 3, excluded 0, with error 0");
    stats->NewSet();
    // The new set begins after the 13 existing rows and is empty until the next result: the count
    // is 0 and the deviation has no value to show.
    EXPECT_EQ(stats->CellText(0, 0), "0");
    EXPECT_EQ(stats->CellText(0, 2), "---");
    ASSERT_TRUE(MeasureNext(monitor));
    EXPECT_EQ(stats->SetText(), "Animal M13: history rows 14 to 14");
    // The preliminary count of 3 starts afresh with each set, so the first row of this one is
    // preliminary and none is kept yet.
    EXPECT_EQ(stats->CountsText(), "Kept 0, preliminary 1, excluded 0, with error 0");
    EXPECT_EQ(history.RowCount(), 14); // the pane's rows and columns are as before

    // Closed, the window is not kept up to date; opened again, it shows the rows since.
    stats->close();
    ASSERT_TRUE(MeasureNext(monitor));
    // Closing only hides the window. The pointer taken at the start stays valid, and the command
    // shows the same object again with its figures brought up to date.
    ASSERT_TRUE(m_frame->RunCommand(ID_VIEW_STATISTICS));
    EXPECT_TRUE(stats->isVisible());
    EXPECT_EQ(stats->SetText(), "Animal M13: history rows 14 to 15");
    EXPECT_EQ(stats->CountsText(), "Kept 0, preliminary 2, excluded 0, with error 0");
}

TEST_F(StudyTest, ViewStudyOpensTheStudyWindowOnTheRecordAndItsRecordingsInReviewWindows) {
    // A study another copy wrote, with one reading's data file from a measurement here.
    m_studyStore = m_root + "/study.sqlite";
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    ASSERT_TRUE(MeasureNext(monitor));
    Pump();
    const auto files = DataFiles();
    ASSERT_EQ(files.size(), 1u);
    {
        // The block limits the life of this store: its handle is released at the closing brace,
        // before the study window opens the same file.
        CStoreResult result;
        std::unique_ptr<IStudyStore> store = OpenSqliteStore(m_root + "/study.sqlite", result);
        ASSERT_TRUE(store != nullptr) << result.message;
        CStudyMeasurement m;
        m.id = "reading-1";
        m.host = "pc-b";
        m.utcMs = 1796083200000;
        m.animal = "7";
        m.study = "S-9";
        m.sbp = 120;
        m.kept = m.saved = true;
        // Names a real recording on disk, because OpenRecording below has to read it.
        m.dataFile = files[0].string();
        bool stored = false;
        ASSERT_TRUE(store->AppendMeasurement(m, stored).Ok());
    }
    ASSERT_TRUE(m_frame->RunCommand(ID_VIEW_STUDY));
    CStudyWindow* study = m_frame->StudyWindow();
    ASSERT_NE(study, nullptr);
    EXPECT_TRUE(study->isVisible());
    const std::vector<std::string> studies = study->Studies();
    EXPECT_NE(std::find(studies.begin(), studies.end(), "S-9"), studies.end());
    ASSERT_TRUE(study->OpenStudy("S-9"));
    ASSERT_EQ(study->AnimalRows(), 1);
    // The reading's recording opens as File > Open Data File opens it.
    EXPECT_TRUE(Reviews().empty());
    // Needs at least one reading: size() is unsigned, so on an empty list the subtraction would
    // wrap round to a huge index.
    ASSERT_TRUE(study->OpenRecording(study->Data().readings.size() - 1));
    EXPECT_EQ(Reviews().size(), 1u);
    // Again: the same window, read afresh.
    ASSERT_TRUE(m_frame->RunCommand(ID_VIEW_STUDY));
    EXPECT_EQ(m_frame->StudyWindow(), study);
}

TEST_F(StudyTest, ASavedRecordingIsReviewedAsTheResultPaneDrewIt) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    // The comment carries markup on purpose. The info text is HTML, so the tags must come out
    // escaped there and be shown as typed.
    m_doc->Pref().SetComment("review <b>me</b>");
    ASSERT_TRUE(MeasureNext(monitor));
    Pump();
    const auto files = DataFiles();
    ASSERT_EQ(files.size(), 1u);
    m_prompt.QueuePath(files[0].string());
    ASSERT_TRUE(m_frame->RunCommand(ID_FILE_OPEN_DATA));
    const auto reviews = Reviews();
    ASSERT_EQ(reviews.size(), 1u);
    CReviewWindow& review = *reviews[0];
    EXPECT_TRUE(review.isVisible());
    EXPECT_EQ(review.windowTitle().toStdString(), files[0].filename().string());
    EXPECT_NE(review.InfoText().indexOf("review &lt;b&gt;me&lt;/b&gt;"), -1);

    // Inside its axes the review draws what the result pane draws at that size.
    CDataFileContent content;
    std::string error;
    ASSERT_TRUE(ReadDataFile(files[0].string(), content, error)) << error;
    // Two sizes, so that the match does not rest on one particular scaling.
    for (QSize size : {QSize(832, 620), QSize(400, 300)}) {
        QImage saved(size, QImage::Format_RGB32);
        {
            // The painter ends with its block. The image must not be copied or compared while a
            // painter is still active on it.
            QPainter p(&saved);
            review.Canvas()->Draw(p, size.width(), size.height());
        }
        const CReviewAxes axes = ReviewAxes(size.width(), size.height(), RecordingEnd(content));
        // Drawn at the size of the plot area, not of the whole review. Cutting that same rectangle
        // out of the saved drawing then allows a comparison pixel by pixel.
        QImage live(axes.plot.size(), QImage::Format_RGB32);
        {
            QPainter p(&live);
            m_frame->ResultView()->Draw(p, live.width(), live.height());
        }
        EXPECT_TRUE(live == saved.copy(axes.plot)) << size.width();
        if (std::getenv("TENVRA_DEBUG_AXES")) {
            live.save(QString("/tmp/live-%1.png").arg(size.width()));
            saved.copy(axes.plot).save(QString("/tmp/saved-%1.png").arg(size.width()));
        }
        EXPECT_FALSE(axes.pressure.empty());
        EXPECT_FALSE(axes.time.empty());
    }
    if (const char* dir = std::getenv("TENVRA_SHOTS")) {
        Pump();
        review.grab().save(QDir(dir).filePath("review.png"));
    }
    // Two files dropped onto the main window: a window each; the bad one gets its message.
    const std::string bad = m_root + "/bad.001";
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the file is dropped.
    std::ofstream(bad, std::ios::binary) << "short";
    m_prompt.ClearAsks();
    m_frame->OpenDroppedFiles({QUrl::fromLocalFile(QString::fromStdString(files[0].string())),
                               QUrl::fromLocalFile(QString::fromStdString(bad))});
    // One window was already open and the good file adds a second. The bad file adds none.
    EXPECT_EQ(Reviews().size(), 2u);
    ASSERT_EQ(m_prompt.MessageTexts().size(), 1u);
    // rfind with position 0 tests only for the prefix; the reason after it is left open.
    EXPECT_EQ(m_prompt.MessageTexts()[0].rfind("Cannot open bad.001: ", 0), 0u);
    Reviews().back()->close(); // closing one deletes it
    // The deletion is a posted event. Delivering it here removes the closed window from the
    // frame's children, so that Reviews() no longer counts it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Reviews().size(), 1u);
    // The live session goes on behind it.
    EXPECT_EQ(m_frame->Layout(), LAYOUT_RESULT);
    ASSERT_TRUE(MeasureNext(monitor));
    EXPECT_EQ(Reviews().size(), 1u);
}

TEST_F(StudyTest, ATruncatedFileGetsTheReadersReasonAndNoWindow) {
    StartFrame();
    const std::string path = m_root + "/A01010000.001";
    {
        // The inner block closes the stream, so that all 1500 bytes are written before the frame
        // reads the file.
        std::ofstream out(path, std::ios::binary);
        out << std::string(1500, '\0');
    }
    EXPECT_FALSE(m_frame->OpenDataFile(path));
    const auto texts = m_prompt.MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Cannot open A01010000.001: ", 0), 0u) << texts[0];
    // The message has to go on after the prefix: a failure without a reason would not pass.
    EXPECT_GT(texts[0].size(), std::string("Cannot open A01010000.001: ").size());
    EXPECT_TRUE(Reviews().empty());
}

TEST_F(StudyTest, PicturesOfTheResultAndOfAReviewAreSavedAsPngAndPdf) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    m_frame->resize(1000, 620);
    ASSERT_TRUE(MeasureNext(monitor));
    Pump();
    const QSize pane = m_frame->ResultView()->size();
    ASSERT_GT(pane.width(), 100);
    const std::string png = m_root + "/result.png", pdf = m_root + "/result.pdf";
    m_prompt.ClearAsks();
    m_prompt.QueuePath(png);
    ASSERT_TRUE(m_frame->SaveResultPicture());
    // Proposed in the data folder under the recording's animal and time, PNG or PDF.
    ASSERT_EQ(m_prompt.Asks().size(), 1u);
    const std::string taken = m_doc->ResultStamp();
    ASSERT_EQ(taken.size(), 12u);
    // A stamp of 270101001500 gives 2027-01-01_00-15-00. The time uses hyphens here, while the
    // captions further down use colons.
    const std::string named = "20" + taken.substr(0, 2) + "-" + taken.substr(2, 2) + "-" +
                              taken.substr(4, 2) + "_" + taken.substr(6, 2) + "-" +
                              taken.substr(8, 2) + "-" + taken.substr(10, 2);
    EXPECT_EQ(m_prompt.Asks()[0].caption,
              m_doc->Pref().GetDataFolder() + m_doc->Pref().GetIdNo() + "_" + named + ".png");
    EXPECT_EQ(m_prompt.Asks()[0].filter, "PNG pictures (*.png);;PDF documents (*.pdf)");
    QImage picture(QString::fromStdString(png), "PNG");
    ASSERT_FALSE(picture.isNull());
    // The picture doubles the pane in both directions and adds the caption band once, at its plain
    // height. A pane of 400 by 300 gives 800 by 600 plus the band.
    EXPECT_EQ(picture.size(),
              QSize(2 * pane.width(), 2 * pane.height() + PICTURE_CAPTION_HEIGHT));
    // Below the caption band: the pane's drawing at twice its size.
    QImage twice(2 * pane.width(), 2 * pane.height(), QImage::Format_RGB32);
    {
        QPainter p(&twice);
        m_frame->ResultView()->Draw(p, twice.width(), twice.height());
    }
    // A PNG may load in another pixel format, and images of different formats do not compare
    // equal, so it is converted to that of the reference drawing first.
    EXPECT_TRUE(picture.convertToFormat(QImage::Format_RGB32)
                    .copy(0, PICTURE_CAPTION_HEIGHT, twice.width(), twice.height()) == twice);

    m_prompt.QueuePath(pdf);
    ASSERT_TRUE(m_frame->SaveResultPicture());
    EXPECT_EQ(Slurp(pdf).substr(0, 5), "%PDF-");
    EXPECT_EQ(Pane(PANE_MESSAGE), "Picture saved as result.pdf");

    m_frame->OpenDataFile(DataFiles().at(0).string());
    auto reviews = Reviews();
    ASSERT_EQ(reviews.size(), 1u);
    // Pictures leave the program: their dates are ISO 8601, as in the result's caption.
    const std::string stamp = m_doc->ResultStamp();
    const QString when = QString::fromStdString(
        "20" + stamp.substr(0, 2) + "-" + stamp.substr(2, 2) + "-" + stamp.substr(4, 2) + " " +
        stamp.substr(6, 2) + ":" + stamp.substr(8, 2) + ":" + stamp.substr(10, 2));
    EXPECT_TRUE(reviews[0]->PictureCaptionText().startsWith(when + "   Animal "))
        << reviews[0]->PictureCaptionText().toStdString();
    EXPECT_NE(reviews[0]->InfoText().indexOf("<td>" + when.left(10) + "</td>"), -1);
    // The data file does not hold the pulse rate, so a review opened from it shows dashes where
    // the live result has a number.
    EXPECT_TRUE(reviews[0]->PictureCaptionText().endsWith("Pulse rate --- bpm"));
    const std::string reviewPng = m_root + "/review.png";
    m_prompt.ClearAsks();
    m_prompt.QueuePath(reviewPng);
    ASSERT_TRUE(m_frame->SaveReviewPicture(*reviews[0]));
    ASSERT_EQ(m_prompt.Asks().size(), 1u);
    // The review shows the same recording as the result pane, so the name proposed for it is the
    // same one.
    EXPECT_EQ(m_prompt.Asks()[0].caption,
              m_doc->Pref().GetDataFolder() + m_doc->Pref().GetIdNo() + "_" + named + ".png");
    EXPECT_EQ(QImage(QString::fromStdString(reviewPng)).width(),
              2 * reviews[0]->Canvas()->width());
    if (const char* dir = std::getenv("TENVRA_SHOTS")) {
        picture.save(QDir(dir).filePath("result-picture.png"));
        // Overwriting is allowed so that a second run with the same folder does not throw on the
        // copy left by the first.
        std::filesystem::copy_file(pdf, QDir(dir).filePath("result.pdf").toStdString(),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // A folder that does not exist: the message, no file, no status claim.
    m_prompt.ClearAsks();
    m_prompt.QueuePath(m_root + "/missing/x.png");
    EXPECT_FALSE(m_frame->SaveResultPicture());
    ASSERT_EQ(m_prompt.MessageTexts().size(), 1u);
    EXPECT_EQ(m_prompt.MessageTexts()[0], "Cannot write x.png: No such file or directory");
    // The failure must also replace the success line left by an earlier save.
    EXPECT_EQ(Pane(PANE_MESSAGE), "Picture not saved");
}

} // namespace
