// Not a test: a study of eight animals in two groups over seven days (two of training) in a
// store file, drawn as the user sees it: the Study window, a trend plot, the report's PDF
// and a reading's day, into the folder given, to look at and for the user guide.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <cstdio>
#include <random>

#include "platform/prompt.h"
#include "study/study_store_source.h"
#include "study_window_fixture.h"
#include "views/study_dialogs.h"
#include "views/study_report.h"
#include "views/study_trend_view.h"
#include "views/study_window.h"

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_study OUTPUT-FOLDER\n");
        return 2;
    }
    const QString out = QDir(argv[1]).absolutePath();
    QDir().mkpath(out);
    const std::string path = (out + "/study.sqlite").toStdString();
    // The store must start empty, or each run would add its readings to those of the last. The
    // -wal and -shm files belong to the SQLite database of the same name and have to go with it.
    QFile::remove(QString::fromStdString(path));
    QFile::remove(QString::fromStdString(path + "-wal"));
    QFile::remove(QString::fromStdString(path + "-shm"));
    CStoreResult result;
    std::unique_ptr<IStudyStore> store = OpenSqliteStore(path, result);
    if (!store) {
        std::fprintf(stderr, "%s\n", result.message.c_str());
        return 1;
    }
    // The fixed seed repeats the same readings on each run with the same standard library. One
    // number is drawn per reading, so changing a count shifts all readings after it.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 6);
    std::vector<std::string> ids;
    for (int animal = 1; animal <= 8; ++animal) {
        const bool treated = animal > 4;
        for (int day = 0; day < 7; ++day) {
            // Training days read high and scatter; the treated group falls on the data days.
            const double mean = 118 + animal + (day < 2 ? 14 : 0) -
                                (treated && day >= 2 ? 3.0 * (day - 1) : 0);
            // One short day, 7 readings where the others have 12.
            const int readings = animal == 3 && day == 4 ? 7 : 12;
            for (int k = 0; k < readings; ++k) {
                // The deviation is 6, and 9.6 on the two training days. Animal 6, for example, has
                // a mean of 138 on day 0 and 112 on day 5 (118 + 6 - 3 x 4).
                const int sbp = static_cast<int>(std::lround(mean + noise(random) * (day < 2 ? 1.6 : 1)));
                CStudyMeasurement m = StudyReading("HT-2026", animal % 2 ? "pc-a" : "pc-b",
                                                   std::to_string(animal), day, sbp, k);
                m.preliminary = k < 2;
                if (animal == 6 && day == 5 && k == 4) {
                    m.sbp = 238; // a reading out of range
                }
                bool stored = false;
                store->AppendMeasurement(m, stored);
                ids.push_back(m.id);
            }
        }
    }
    CStudyEvent exclude;
    exclude.id = NewRecordId();
    exclude.host = "pc-a";
    exclude.user = "maria";
    // Day 3 at 09:00 UTC, two hours after that day's first reading, so the exclusion is later than
    // the reading it names.
    exclude.utcMs = STUDY_FIRST_MS + 3 * 86'400'000LL + 9 * 3'600'000LL;
    exclude.utcOffsetMin = 60;
    exclude.kind = STUDY_EVENT_EXCLUDE;
    exclude.study = "HT-2026";
    // Index 41 is animal 1, day 3, reading 5. This works because readings are appended by animal
    // and then day, and animal 1 has 12 on each day; behind animal 3's short day the sum would no
    // longer fit.
    exclude.target = ids[3 * 12 + 5];
    exclude.reason = "animal moved in the holder";
    bool stored = false;
    store->AppendEvent(exclude, stored);

    std::int64_t clock = STUDY_FIRST_MS + 7 * 86'400'000LL + 10 * 3'600'000LL;
    // Each call moves the clock on by a minute, so no two calls get the same time. It starts on
    // day 7, after the last reading.
    CStoreStudySource source(*store, [&clock] { return clock += 60'000; });
    source.SetIdentity("pc-a", "maria");
    CScriptedPrompt prompt;
    CStudyWindow window(source, prompt, CRecordingPens{}, out.toStdString() + "/");
    window.ReloadStudies();
    for (int row = 0; row < 8; ++row) {
        // The answer is queued first, because AssignGroup runs its dialog through the prompt
        // before it returns. Rows 4 to 7 have to be animals 5 to 8, whose values were made to
        // fall.
        prompt.QueueModal([row](QDialog& dlg) {
            dlg.findChild<QComboBox*>("group")->setCurrentText(row < 4 ? "control"
                                                                       : "treated 10 mg/kg");
            dlg.findChild<QLineEdit*>("reason")->setText("randomised");
            return IDOK;
        });
        window.AssignGroup(row);
    }
    prompt.QueueModal([](QDialog& dlg) {
        // Matches the data above, where days 0 and 1 read high.
        dlg.findChild<QSpinBox*>("trainingDays")->setValue(2);
        dlg.findChild<QLineEdit*>("reason")->setText("two days of training, protocol 4.1");
        return IDOK;
    });
    window.EditRules();

    window.resize(1200, 780);
    window.show();
    QApplication::processEvents();
    window.grab().save(out + "/study-window.png");

    // Built after EditRules, so that the dialog shows the study's two training days.
    CStudyRulesDlg rules(window.Design().rules);
    rules.show();
    QApplication::processEvents();
    rules.grab().save(out + "/study-rules.png");

    CStudyDayWindow* day = window.OpenDay(2, 6);
    if (day != nullptr) {
        QApplication::processEvents();
        day->grab().save(out + "/study-day.png");
    }

    for (const auto& [lines, bars, name] :
         {std::tuple{TREND_GROUPS, TREND_SEM, "study-trend-groups"},
          std::tuple{TREND_ANIMALS, TREND_SD, "study-trend-animals"}}) {
        window.SetTrendLines(lines, bars);
        // As with the dialogs, the path has to wait in the prompt before the call that asks for
        // it.
        prompt.QueuePath((out + "/" + name + ".png").toStdString());
        window.SaveTrend();
    }
    prompt.QueuePath((out + "/study-report.pdf").toStdString());
    window.SaveReport();
    prompt.QueuePath((out + "/study-readings.csv").toStdString());
    window.Export();
    // The scripted prompt shows nothing on screen, so whatever the window reported during the run
    // is printed here.
    for (const std::string& text : prompt.MessageTexts()) {
        std::fprintf(stderr, "asked: %s\n", text.c_str());
    }
    std::printf("%s\n", window.StatusText().toStdString().c_str());
    return 0;
}
