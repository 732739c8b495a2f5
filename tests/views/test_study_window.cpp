/*
 * Drives the study window through scripted dialogs on a SQLite file in a temporary folder, then
 * checks cells, trend, change log and written files. A CCopy stands for one PC; two copies on the
 * same path share just that file, so one sees the other's change after its own Reload or after a
 * change of its own. The tests store readings first and call ReloadStudies before they look at
 * rows. A dialog answer, path or message answer has to be queued before the call that asks for it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "csv_reader.h"
#include "data/data_file.h"
#include "platform/prompt.h"
#include "store_fixture.h"
#include "study/study_store_source.h"
#include "study_window_fixture.h"
#include "views/picture_file.h"
#include "views/review_window.h"
#include "views/study_dialogs.h"
#include "views/study_report.h"
#include "views/study_trend_view.h"
#include "views/study_window.h"

namespace {

// The test's own figures: mean and sample SD, as the window shows them ("120.7 ± 3.1").
std::string MeanSd(const std::vector<double>& xs) {
    // For 120, 124 and 118 the mean is 120.67 and the squared deviations sum to 18.67. Divided by
    // n - 1 = 2 that is 9.33, whose root is 3.06, so the text reads 120.7 and 3.1.
    double mean = 0;
    for (double x : xs) {
        mean += x / static_cast<double>(xs.size());
    }
    double ss = 0;
    for (double x : xs) {
        ss += (x - mean) * (x - mean);
    }
    char text[64];
    // One value has no sample SD, because n - 1 would be zero, so dashes stand in its place.
    if (xs.size() < 2) {
        std::snprintf(text, sizeof text, "%.1f \u00b1 ---", mean);
    } else {
        std::snprintf(text, sizeof text, "%.1f \u00b1 %.1f", mean,
                      std::sqrt(ss / static_cast<double>(xs.size() - 1)));
    }
    return text;
}

std::string Text(const QString& s) {
    return s.toStdString();
}

// Answers the next modal dialog by working its controls.
void QueueGroup(CScriptedPrompt& prompt, const QString& group, const QString& reason) {
    // The lambda copies group and reason because it runs later, when the dialog opens and this
    // function has long returned.
    prompt.QueueModal([group, reason](QDialog& dlg) {
        // The controls are found by object name, so renaming one in the dialog makes findChild
        // return null here. The group must be set by the text shown in the box.
        dlg.findChild<QComboBox*>("group")->setCurrentText(group);
        dlg.findChild<QLineEdit*>("reason")->setText(reason);
        return IDOK;
    });
}

// For dialogs that ask for nothing but a reason, such as marking a training day.
void QueueReason(CScriptedPrompt& prompt, const QString& reason) {
    prompt.QueueModal([reason](QDialog& dlg) {
        dlg.findChild<QLineEdit*>("reason")->setText(reason);
        return IDOK;
    });
}

void QueueAnimalMin(CScriptedPrompt& prompt, int days, const QString& reason) {
    prompt.QueueModal([days, reason](QDialog& dlg) {
        dlg.findChild<QSpinBox*>("animalMinDays")->setValue(days);
        dlg.findChild<QLineEdit*>("reason")->setText(reason);
        return IDOK;
    });
}

// Finds the row by the animal's text in column 0, so the tests do not depend on how the table is
// sorted. The result is -1 when the animal is not listed.
int RowOf(const CStudyWindow& w, const QString& animal) {
    for (int r = 0; r < w.AnimalRows(); ++r) {
        if (w.AnimalCellText(r, 0) == animal) {
            return r;
        }
    }
    return -1;
}

// The same lookup for the group table, where a group has a row or gives -1.
int GroupRowOf(const CStudyWindow& w, const QString& group) {
    for (int r = 0; r < w.GroupRows(); ++r) {
        if (w.GroupCellText(r, 0) == group) {
            return r;
        }
    }
    return -1;
}

// One copy of the program at a PC: its own store object on the shared file, its source with
// the PC's name and user, its prompt and window.
struct CCopy {
    // The order of these members matters: the source is built on the store and the window on
    // source and prompt. Members are destroyed in reverse order, so the window goes first and the
    // store last.
    std::unique_ptr<IStudyStore> store;
    std::unique_ptr<CStoreStudySource> source;
    CScriptedPrompt prompt;
    std::unique_ptr<CStudyWindow> window;

    // now: the time of each change (one clock for all copies keeps their order plain).
    CCopy(const std::string& path, const std::string& host, const std::string& user,
          const std::string& folder, std::function<std::int64_t()> now = {},
          const CSqliteOpenOptions& options = {}) {
        // A failed open gives a null store, and the message says why. EXPECT is used because
        // ASSERT returns from its function in a way a constructor does not allow.
        CStoreResult result;
        store = OpenSqliteStore(path, result, options);
        EXPECT_TRUE(store != nullptr) << result.message;
        source = std::make_unique<CStoreStudySource>(*store, std::move(now));
        // Host and user end up in the change log as "alice@pc-a", which is how the tests tell the
        // two copies apart.
        source->SetIdentity(host, user);
        window = std::make_unique<CStudyWindow>(*source, prompt, CRecordingPens{}, folder + "/");
    }
};

// Animals 1 and 2 measured at pc-a, animal 3 at pc-b, three days each, eight readings a day.
const std::map<std::string, std::vector<int>> kMeans = {
    {"1", {120, 124, 118}}, {"2", {130, 136, 133}}, {"3", {150, 155, 160}}};

// Stores 3 animals x 3 days x 8 readings = 72 readings. Days count from 0 here, so day == 1 is the
// one shown as "Day 2", and its eight ids are returned for tests that exclude a reading.
std::vector<std::string> Fill(IStudyStore& a, IStudyStore& b) {
    std::vector<std::string> ids; // animal 3, day 2's readings
    for (const auto& [animal, means] : kMeans) {
        for (int day = 0; day < 3; ++day) {
            // Animal 3 goes in through the other copy's store, so a window listing all three
            // animals has read rows it did not write.
            IStudyStore& store = animal == "3" ? b : a;
            EXPECT_TRUE(AppendDay(store, "S-1", animal == "3" ? "pc-b" : "pc-a", animal, day,
                                  means[static_cast<std::size_t>(day)],
                                  animal == "3" && day == 1 ? &ids : nullptr));
        }
    }
    return ids;
}

TEST(StudyWindow, TwoCopiesOnOneStoreShowWhatTheEventsSay) {
    CTempFolder folder;
    const std::string path = folder / "study.sqlite";
    // The clock starts ten days after the first study day, which puts the changes on 2026-12-11,
    // later than all the readings.
    std::int64_t clock = STUDY_FIRST_MS + 10 * 86'400'000LL;
    // Both copies share this clock and every call moves it on by one second, so no two changes
    // have the same time and the log order equals the order of the calls.
    const auto now = [&clock] { return clock += 1000; };
    CCopy a(path, "pc-a", "alice", folder.Path(), now);
    CCopy b(path, "pc-b", "bob", folder.Path(), now);
    const std::vector<std::string> excludable = Fill(*a.store, *b.store);

    ASSERT_TRUE(a.window->ReloadStudies());
    ASSERT_TRUE(b.window->ReloadStudies());
    EXPECT_EQ(a.window->Studies(), std::vector<std::string>{"S-1"});
    ASSERT_EQ(a.window->AnimalRows(), 3);
    // Animal and group, three days, then the summary. Day n of the study is therefore column n +
    // 1, and the summary is column 5.
    ASSERT_EQ(a.window->AnimalColumns(), 2 + 3 + 1);
    EXPECT_EQ(Text(a.window->AnimalHeaderText(2)), "Day 1\n2026-12-01");
    // Column 3 is day 2: eight of eight readings valid, with the day's mean and SD below.
    EXPECT_EQ(Text(a.window->AnimalCellText(RowOf(*a.window, "1"), 3)), "8/8\n124.0 \u00b1 2.0");
    // The summary's SD is taken over the three day means, not over the 24 readings.
    EXPECT_EQ(Text(a.window->AnimalCellText(RowOf(*a.window, "1"), 5)),
              MeanSd({120, 124, 118}) + "\n3 days, 24 readings");

    // Alice puts animal 1 in "control"; Bob, at the other PC, animal 3 in "treated" and asks
    // for four accepted days an animal. Alice's next change shows Bob's too.
    QueueGroup(a.prompt, "control", "randomised, cage 4");
    ASSERT_TRUE(a.window->AssignGroup(RowOf(*a.window, "1")));
    QueueGroup(b.prompt, "treated", "randomised, cage 7");
    ASSERT_TRUE(b.window->AssignGroup(RowOf(*b.window, "3")));
    QueueAnimalMin(b.prompt, 4, "protocol v2");
    ASSERT_TRUE(b.window->EditRules());
    QueueReason(a.prompt, "animal 2 restless on day 3");
    // Column 4 is the third day. This copy has not reloaded since Bob's two changes, so the checks
    // below show that a successful write also reads the store again.
    ASSERT_TRUE(a.window->MarkDay(RowOf(*a.window, "2"), 4, DAY_TRAINING));
    EXPECT_EQ(a.window->Design().rules.animalMinDays, 4);
    EXPECT_EQ(Text(a.window->AnimalCellText(RowOf(*a.window, "3"), 1)), "treated");
    // With the minimum raised to four, three good days no longer suffice, and the mean gives way
    // to the count.
    EXPECT_EQ(Text(a.window->AnimalCellText(RowOf(*a.window, "1"), 5)),
              "not accepted\n3 of 4 days");

    // Alice sets three days again: animal 1 and 3 are accepted, animal 2 (two data days) not.
    QueueAnimalMin(a.prompt, 3, "back to the published preset");
    ASSERT_TRUE(a.window->EditRules());
    // Bob's last change came before Alice's, so his window needs an explicit reload to catch up.
    ASSERT_TRUE(b.window->Reload());
    for (CStudyWindow* w : {a.window.get(), b.window.get()}) {
        EXPECT_EQ(Text(w->AnimalCellText(RowOf(*w, "1"), 5)),
                  MeanSd({120, 124, 118}) + "\n3 days, 24 readings");
        // The training day no longer counts, which leaves animal 2 with two data days of the three
        // required.
        EXPECT_EQ(Text(w->AnimalCellText(RowOf(*w, "2"), 5)), "not accepted\n2 of 3 days");
        EXPECT_TRUE(w->Figures().animals[1].days[2].training);
        const int control = GroupRowOf(*w, "control");
        // A missing group would give row -1, so the test stops before reading cells from it.
        ASSERT_GE(control, 0);
        EXPECT_EQ(Text(w->GroupCellText(control, 2)), "1");
        // A group's figure is built from its animals' means: the one animal gives (120 + 124 +
        // 118) / 3 = 120.67, and with a single value there is no spread to show.
        EXPECT_EQ(Text(w->GroupCellText(control, 3)),
                  MeanSd({(120 + 124 + 118) / 3.0}) /* one animal: no SEM */);
        EXPECT_EQ(GroupRowOf(*w, "(none)"), 2); // "(none)" comes last
    }
    // Both copies show the same study, cell by cell, and the same trend.
    ASSERT_EQ(a.window->AnimalColumns(), b.window->AnimalColumns());
    for (int r = 0; r < a.window->AnimalRows(); ++r) {
        for (int c = 0; c < a.window->AnimalColumns(); ++c) {
            EXPECT_EQ(a.window->AnimalCellText(r, c), b.window->AnimalCellText(r, c));
        }
    }
    for (int r = 0; r < a.window->GroupRows(); ++r) {
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(a.window->GroupCellText(r, c), b.window->GroupCellText(r, c));
        }
    }
    const CTrendPlot& ta = a.window->Trend()->Plot();
    const CTrendPlot& tb = b.window->Trend()->Plot();
    ASSERT_EQ(ta.series.size(), 3u);
    // The sizes are compared with ASSERT before the loops, since an index into the shorter list
    // would read past its end.
    ASSERT_EQ(ta.series.size(), tb.series.size());
    for (std::size_t s = 0; s < ta.series.size(); ++s) {
        ASSERT_EQ(ta.series[s].points.size(), tb.series[s].points.size());
        for (std::size_t i = 0; i < ta.series[s].points.size(); ++i) {
            // Exact equality is right for these doubles: both copies calculate them from the same
            // stored rows.
            EXPECT_EQ(ta.series[s].points[i].y, tb.series[s].points[i].y);
        }
    }
    // The control group's line: animal 1's day means, no bars (one animal).
    EXPECT_EQ(ta.series[0].name, "control");
    ASSERT_EQ(ta.series[0].points.size(), 3u);
    EXPECT_DOUBLE_EQ(ta.series[0].points[1].y, 124.0);
    // Hovering a point shows its values.
    a.window->resize(1100, 760);
    // The trend view gets its final size once the window is shown and its events have run, and the
    // position below is calculated from that size.
    a.window->show();
    QApplication::processEvents();
    CStudyTrendView* view = a.window->Trend();
    // Asks for series 0, point 1, which is the control group on day 2, so the mouse position
    // follows the plot whatever the pane's size.
    const QPointF at = TrendPointPosition(ta, view->width(), view->height(), 0, 1);
    EXPECT_EQ(Text(view->HoverAt(at.toPoint())),
              "control, day 2 (2026-12-02): SBP 124.0 mmHg, n = 1 animal");
    // A place near the corner, away from the points, gives an empty text.
    EXPECT_EQ(Text(view->HoverAt(QPoint(2, 2))), "");

    // An exclusion made at the monitor (the history's context menu) reaches both windows:
    // animal 3's second day falls below eight valid readings.
    CStudyEvent exclude = SampleEvent(STUDY_EVENT_EXCLUDE, excludable[0], "cuff slipped");
    exclude.study = "S-1";
    // Taking the time from the shared clock places the exclusion after the five earlier changes,
    // as entry 5 of the log.
    exclude.utcMs = now();
    bool stored = false;
    ASSERT_TRUE(a.store->AppendEvent(exclude, stored).Ok());
    ASSERT_TRUE(b.window->Reload());
    // One exclusion costs the whole day: seven valid readings are below the minimum of eight, and
    // two accepted days are below the three needed for the animal.
    EXPECT_EQ(Text(b.window->AnimalCellText(RowOf(*b.window, "3"), 3)).substr(0, 4), "7/8\n");
    EXPECT_EQ(Text(b.window->AnimalCellText(RowOf(*b.window, "3"), 5)),
              "not accepted\n2 of 3 days");

    // The log says who changed what, when and why.
    const std::vector<CReportChange> changes = StudyChanges(b.window->Data());
    // Two group changes, the rule set to 4, the training day, the rule set back to 3 and the
    // exclusion.
    ASSERT_EQ(changes.size(), 6u);
    EXPECT_EQ(changes[0].who, "alice@pc-a");
    EXPECT_EQ(changes[0].change, "Animal 1 to group control");
    EXPECT_EQ(changes[0].reason, "randomised, cage 4");
    EXPECT_EQ(changes[2].who, "bob@pc-b");
    EXPECT_EQ(changes[2].change, "Rule animal-min set to on 4");
    // The log names the day by its date although it was marked through a column number.
    EXPECT_EQ(changes[3].change, "Animal 2, 2026-12-03 marked training day");
    EXPECT_EQ(changes[5].change.rfind("Excluded the reading of animal 3, 2026-12-02T08:00:00", 0),
              0u);
    EXPECT_EQ(changes[5].reason, "cuff slipped");
    // The text depends on the zone of the PC running the test, so just its length is checked: 19
    // characters of date and time plus 6 of offset.
    EXPECT_EQ(changes[0].time.size(), 25u); // 2026-12-11T00:00:01+00:00 in this PC's zone
}

TEST(StudyWindow, ACancelledOrUnchangedDialogWritesNothing) {
    CTempFolder folder;
    CCopy a(folder / "study.sqlite", "pc-a", "alice", folder.Path());
    ASSERT_TRUE(AppendDay(*a.store, "S-2", "pc-a", "7", 0, 120));
    ASSERT_TRUE(a.window->ReloadStudies());
    a.prompt.QueueModal([](QDialog&) { return IDCANCEL; });
    EXPECT_FALSE(a.window->AssignGroup(0));
    // Choosing the group the animal already has counts as no change, so the call returns false
    // even though the dialog was confirmed.
    QueueGroup(a.prompt, "(none)", "");
    EXPECT_FALSE(a.window->AssignGroup(0)); // it has none already
    // OK is pressed with the controls left as the dialog filled them in.
    a.prompt.QueueModal([](QDialog&) { return IDOK; });
    EXPECT_FALSE(a.window->EditRules()); // nothing changed
    // The store is read directly, because the window would look the same if an event without
    // effect had been written.
    CStudyRows rows;
    ASSERT_TRUE(a.store->ReadStudy("S-2", rows).Ok());
    EXPECT_TRUE(rows.events.empty());
}

TEST(StudyWindow, ADayOpensItsReadingsAndAReadingItsRecording) {
    CTempFolder folder;
    CCopy a(folder / "study.sqlite", "pc-a", "alice", folder.Path());
    // One reading with a data file on disk, one whose file has gone, one without.
    CDataFileContent content;
    content.date = "26/12/01";
    content.time = "08:00:00";
    content.animal = "7";
    content.sbp = 240;
    // Plain synthetic traces: the pressure falls from 400 to 400 - 1999 / 5 = 1 in integer steps,
    // and the oscillation is a sawtooth from -20 to 19 that repeats every 40 samples.
    for (int i = 0; i < 2000; ++i) {
        content.press[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(400 - i / 5);
        content.osc[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((i % 40) - 20);
    }
    const std::vector<std::uint8_t> bytes = BuildDataFile(content);
    const std::string file = folder / "A12010800.007";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the window opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const std::string paths[] = {file, folder / "gone.007", ""};
    for (int k = 0; k < 3; ++k) {
        CStudyMeasurement m = StudyReading("S-3", "pc-a", "7", 0, 120 + k, k);
        // A reading counts as saved when it has a path, even if the file is gone, as for k = 1.
        // The reading without a path, k = 2, is also the preliminary one.
        m.saved = !paths[k].empty();
        m.dataFile = paths[k];
        m.preliminary = k == 2;
        bool stored = false;
        ASSERT_TRUE(a.store->AppendMeasurement(m, stored).Ok());
    }
    ASSERT_TRUE(a.window->ReloadStudies());
    // Row 0 is the only animal and column 2 the first day column, after animal and group.
    CStudyDayWindow* day = a.window->OpenDay(0, 2);
    ASSERT_NE(day, nullptr);
    ASSERT_EQ(day->Rows(), 3);
    EXPECT_EQ(Text(day->CellText(0, 0)), "08:00:00");
    EXPECT_EQ(Text(day->CellText(0, 1)), "120");
    EXPECT_EQ(Text(day->CellText(0, 4)), "600");
    EXPECT_EQ(Text(day->CellText(2, 6)), "preliminary");
    // The reading is rejected for itself and for what it belongs to: three readings cannot make a
    // valid day of eight, and without a valid day the animal is not accepted.
    EXPECT_EQ(Text(day->CellText(2, 7)), "preliminary, day-min, animal-min");
    EXPECT_EQ(Text(day->CellText(0, 9)), "A12010800.007");

    // No review window exists yet, so the single one found afterwards must come from OpenRow(0).
    EXPECT_TRUE(a.window->findChildren<QWidget*>("review").empty());
    EXPECT_TRUE(day->OpenRow(0)) << Text(day->CellText(0, 9));
    const auto reviews = a.window->findChildren<QWidget*>("review");
    ASSERT_EQ(reviews.size(), 1);
    EXPECT_EQ(reviews[0]->windowTitle(), "A12010800.007");
    // The call returns true although the file cannot be opened: the row names a file, and the
    // failure is reported by a message. False, as for row 2, means there was no file to try.
    EXPECT_TRUE(day->OpenRow(1));
    ASSERT_EQ(a.prompt.MessageTexts().size(), 1u);
    // rfind with position 0 tests for a prefix, which leaves the reason after the colon open.
    EXPECT_EQ(a.prompt.MessageTexts()[0].rfind("Cannot open gone.007: ", 0), 0u);
    EXPECT_FALSE(day->OpenRow(2)); // no data file

    std::string opened;
    // Once a handler is set, OpenRecording hands it the full path and not just the file name that
    // the table cell shows.
    a.window->SetOpenRecordingHandler([&opened](const std::string& p) { opened = p; });
    EXPECT_TRUE(a.window->OpenRecording(0));
    EXPECT_EQ(opened, file);
    day->close();
}

// Runs a command through the shell and returns its standard output, or an empty text if it cannot
// start. The callers add 2>&1 so that a tool's error text shows up in the failed comparison.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    // Reads until the command closes its output and appends exactly the n bytes received, because
    // a block is not zero-terminated.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    pclose(pipe);
    return out;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty text, so the comparison
// with the expected content fails.
std::string ReadAllText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(StudyWindow, TheReportAndTheExportReadBack) {
    CTempFolder folder;
    CCopy a(folder / "study.sqlite", "pc-a", "alice", folder.Path());
    CCopy b(folder / "study.sqlite", "pc-b", "bob", folder.Path());
    const std::vector<std::string> excludable = Fill(*a.store, *b.store);
    // The fourth reading of animal 3 on day 2, taken at pc-b, is excluded through the store of
    // pc-a.
    CStudyEvent exclude = SampleEvent(STUDY_EVENT_EXCLUDE, excludable[3], "cuff slipped");
    exclude.study = "S-1";
    bool stored = false;
    ASSERT_TRUE(a.store->AppendEvent(exclude, stored).Ok());
    ASSERT_TRUE(a.window->ReloadStudies());
    // The name has blanks and a slash, and both have to reach the PDF and the CSV unchanged.
    QueueGroup(a.prompt, "treated 10 mg/kg", "randomised");
    ASSERT_TRUE(a.window->AssignGroup(RowOf(*a.window, "3")));

    const std::string pdf = folder / "report.pdf";
    a.prompt.QueuePath(pdf);
    ASSERT_TRUE(a.window->SaveReport());
    EXPECT_EQ(ReadAllText(pdf).substr(0, 5), "%PDF-");
    // Its pages as pictures, and its text.
    const std::string pages = Shell("pdftoppm -r 40 -png '" + pdf + "' '" + folder.Path() +
                                    "/page' 2>&1 && ls '" + folder.Path() + "' | grep -c '^page'");
    // pdftoppm writes one picture per page and prints nothing when it succeeds, so the output is
    // just the count from grep.
    EXPECT_EQ(pages, "5\n"); // results, by day, two trends, appendix
    // The -layout option keeps words on their printed lines, which lets whole sentences be found,
    // and the "-" sends the text to standard output.
    const std::string text = Shell("pdftotext -layout '" + pdf + "' - 2>&1");
    for (const char* expected :
         {"Study S-1", "Date range: 2026-12-01 to 2026-12-03", "Rules applied",
          "Range: reject SBP below 40 or above 210 mmHg",
          "SD: reject a reading more than 2.0 SD from its animal's mean of the day",
          "Day: reject a day with fewer than 8 valid readings",
          "Animal: accept an animal with at least 3 accepted data days", "treated 10 mg/kg",
          "Animals by day", "over study days", "Appendix", "alice@pc-a", "randomised",
          "cuff slipped", "Excluded the reading of animal 3"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }

    const std::string csv = folder / "s1-readings.csv";
    a.prompt.QueuePath(csv);
    ASSERT_TRUE(a.window->Export());
    bool ok = false;
    const auto readings = ReadCsv(ReadAllText(csv), ok);
    ASSERT_TRUE(ok);
    // 3 animals x 3 days x 8 readings, plus the header line. The excluded reading stays in the
    // export and is marked there.
    ASSERT_EQ(readings.size(), 72u + 1);
    // Finds a column by its header, so the checks survive a new column order. The name has to
    // exist, since a miss gives an index one past the last cell.
    const auto col = [&](const char* name) {
        return static_cast<std::size_t>(std::find(readings[0].begin(), readings[0].end(), name) -
                                        readings[0].begin());
    };
    int excluded = 0;
    for (std::size_t r = 1; r < readings.size(); ++r) {
        if (readings[r][col("excluded")] == "1") {
            ++excluded;
            EXPECT_EQ(readings[r][col("exclusion_reason")], "cuff slipped");
            // All the reasons are listed: the reading itself is excluded, its day keeps 7 of 8
            // readings, and its animal keeps 2 of 3 days.
            EXPECT_EQ(readings[r][col("rejected_by")], "excluded;day-min;animal-min");
            EXPECT_EQ(readings[r][col("group")], "treated 10 mg/kg");
            EXPECT_EQ(readings[r][col("host")], "pc-b");
            EXPECT_EQ(readings[r][col("date")], "2026-12-02");
        }
    }
    // Exactly one row may be marked; this also fails if the checks inside the loop never ran.
    EXPECT_EQ(excluded, 1);
    // The name for the days file is derived from the chosen one: "s1-readings.csv" leads to
    // "s1-days.csv" in the same folder.
    const auto days = ReadCsv(ReadAllText(folder / "s1-days.csv"), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(days.size(), 9u + 1);
    EXPECT_EQ(days[1][1], "1");
    EXPECT_EQ(days[1][3], "2026-12-01");
    // The day columns are read by position, so the header is checked to make sure that column 11
    // really is the mean.
    EXPECT_EQ(days[0][11], "sbp_mean");
    EXPECT_EQ(days[1][11], "120.000");
    EXPECT_EQ(days[1][12], "2.000");

    // The trend saved as a picture: a PNG at twice the pane's size under a caption band, and
    // a PDF page.
    a.window->resize(1100, 760);
    a.window->show();
    QApplication::processEvents();
    const std::string png = folder / "trend.png", trendPdf = folder / "trend.pdf";
    a.prompt.QueuePath(png);
    ASSERT_TRUE(a.window->SaveTrend());
    const QImage picture(QString::fromStdString(png), "PNG");
    ASSERT_FALSE(picture.isNull());
    const QSize pane = a.window->Trend()->size();
    // For a pane of 600 by 300 the picture would be 1200 wide and 600 plus the caption band high;
    // the band itself is not doubled.
    EXPECT_EQ(picture.size(), QSize(2 * pane.width(), 2 * pane.height() + PICTURE_CAPTION_HEIGHT));
    a.prompt.QueuePath(trendPdf);
    ASSERT_TRUE(a.window->SaveTrend());
    EXPECT_EQ(ReadAllText(trendPdf).substr(0, 5), "%PDF-");
    const std::string trendText = Shell("pdftotext '" + trendPdf + "' - 2>&1");
    EXPECT_NE(trendText.find("Study S-1"), std::string::npos) << trendText;
    EXPECT_NE(trendText.find("SBP (mmHg)"), std::string::npos) << trendText;

    // A second export asks before replacing the days file beside it.
    a.prompt.QueuePath(csv);
    // The answer No stops the export, so the call returns false. The question names the days file,
    // whose path the user did not choose directly.
    a.prompt.QueueMessageAnswer(IDNO);
    EXPECT_FALSE(a.window->Export());
    ASSERT_FALSE(a.prompt.MessageTexts().empty());
    EXPECT_EQ(a.prompt.MessageTexts().back(),
              "s1-days.csv already exists.\nDo you want to replace it?");
}

TEST(StudyWindow, AChangeTheStoreRefusesIsSaidSoAndNotShown) {
    CTempFolder folder;
    {
        // The inner block closes this copy's store before the read-only one opens. It also has to
        // run first, because the second open may not create the file.
        CCopy writer(folder / "study.sqlite", "pc-a", "alice", folder.Path());
        ASSERT_TRUE(AppendDay(*writer.store, "S-4", "pc-a", "7", 0, 120));
    }
    CSqliteOpenOptions readOnly;
    readOnly.readOnly = true;
    readOnly.create = false;
    CCopy a(folder / "study.sqlite", "pc-a", "alice", folder.Path(), {}, readOnly);
    ASSERT_TRUE(a.window->ReloadStudies());
    QueueGroup(a.prompt, "control", "");
    EXPECT_FALSE(a.window->AssignGroup(0));
    ASSERT_EQ(a.prompt.MessageTexts().size(), 1u);
    EXPECT_EQ(
        a.prompt.MessageTexts()[0].rfind("The change was not written to the study record: ", 0),
        0u);
    // The cell still shows the stored state, so a refused change does not linger in the table as
    // if it had been made.
    EXPECT_EQ(Text(a.window->AnimalCellText(0, 1)), "(none)");
}

// A temporary folder in memory: 16,000 rows committed one by one with full synchronous
// commits take a minute of disk flushes on a shared machine, and what is tested here is the
// window, not the disk.
class CMemoryFolder {
public:
    CMemoryFolder() {
        // The template is a local array because mkdtemp overwrites it. If that fails the path
        // stays empty, which the test checks before using the folder.
        char pattern[] = "/dev/shm/tenvra-study-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made != nullptr ? made : "";
    }
    ~CMemoryFolder() {
        // Without this check an empty path would make QDir stand for the working directory, and
        // its contents would be deleted.
        if (!m_path.empty()) {
            QDir(QString::fromStdString(m_path)).removeRecursively();
        }
    }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

TEST(StudyWindow, AStudyOf40AnimalsOver20DaysOpensFiltersAndPlots) {
    // Declared before the copy and therefore destroyed after it, so the store is closed by the
    // time the folder is removed.
    CMemoryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    CCopy a(folder / "study.sqlite", "pc-a", "alice", folder.Path());
    // 40 animals x 20 days x 20 readings, in one transaction-per-row store as the program
    // writes it.
    for (int animal = 1; animal <= 40; ++animal) {
        for (int day = 0; day < 20; ++day) {
            for (int k = 0; k < 20; ++k) {
                // The remainder spreads the readings over 0 to 16: animal 1, day 0, k = 3 gives 21
                // % 17 = 4 and so 105. Values run from 101 to 156, inside the range rule's limits
                // of 40 and 210.
                CStudyMeasurement m = StudyReading("BIG", "pc-a", std::to_string(animal), day,
                                                   100 + animal + (k * 7 + day) % 17, k);
                bool stored = false;
                ASSERT_TRUE(a.store->AppendMeasurement(m, stored).Ok());
            }
        }
    }
    ASSERT_TRUE(a.window->ReloadStudies());
    EXPECT_EQ(a.window->AnimalRows(), 40);
    EXPECT_EQ(a.window->AnimalColumns(), 2 + 20 + 1);
    a.window->SetValue(SV_DBP);
    a.window->SetTrendLines(TREND_ANIMALS, TREND_SD);
    EXPECT_EQ(a.window->Trend()->Plot().series.size(), 40u);
    a.prompt.QueueModal([](QDialog& dlg) {
        // With the SD rule off, no reading is dropped for lying far from its day's mean, so the
        // full count of 20 can be expected below.
        dlg.findChild<QCheckBox*>("sd")->setChecked(false);
        dlg.findChild<QSpinBox*>("trainingDays")->setValue(2);
        return IDOK;
    });
    ASSERT_TRUE(a.window->EditRules());
    // Two training days cover indexes 0 and 1, and index 2 is the first data day.
    EXPECT_TRUE(a.window->Figures().animals[0].days[1].training);
    EXPECT_FALSE(a.window->Figures().animals[0].days[2].training);
    a.window->show();
    const QImage shot = a.window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // Column 4 is the third day, the first that is no longer training, and all 20 of its readings
    // are valid.
    EXPECT_EQ(Text(a.window->AnimalCellText(0, 4)).substr(0, 6), "20/20\n");
}

} // namespace
