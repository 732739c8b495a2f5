// The study over days at 40 animals x 20 days x 20 readings (16,000 readings) in a real store
// file (goals: the figures after a rule change under 50 ms, opening the Study window under
// 300 ms, the report under 3 s). The store file is in /dev/shm, so what a disk read would
// add is left out (the file of a study being looked at is in the page cache as a rule).
// Measured 2026-12-19 on the shared 15-core machine (load ~22), RelWithDebInfo: figures
// 3.4 ms, the window after a rule change 160 ms, opening 126 ms, the report 87 ms.
// 2027-01-04, the build before and after the source read only the rows added since, in one
// run (load ~1): the window after a rule change 65 -> 23 ms, opening 68 -> 70 ms (each opening
// now with a source of its own: the whole study read, as the first opening reads it).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <cstdlib>
#include <memory>

#include "platform/prompt.h"
#include "study/study_store_source.h"
#include "study_window_fixture.h"
#include "views/study_report.h"
#include "views/study_window.h"

namespace {

// One store file for every benchmark, made once: 16,000 readings, groups for all animals, a
// few day marks and exclusions, as a study that has been worked on.
class CBigStudy {
public:
    CBigStudy() {
        char pattern[] = "/dev/shm/tenvra-bench-study-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_folder = made != nullptr ? made : "/tmp";
        CStoreResult result;
        m_store = OpenSqliteStore(m_folder + "/study.sqlite", result);
        std::vector<std::string> ids;
        for (int animal = 1; animal <= 40; ++animal) {
            for (int day = 0; day < 20; ++day) {
                for (int k = 0; k < 20; ++k) {
                    CStudyMeasurement m = StudyReading("BIG", "pc-a", std::to_string(animal), day,
                                                       100 + animal + (k * 7 + day) % 17, k);
                    m.preliminary = k < 2;
                    bool stored = false;
                    m_store->AppendMeasurement(m, stored);
                    if (k == 5 && day % 4 == 0) {
                        ids.push_back(m.id);
                    }
                }
            }
        }
        std::int64_t clock = STUDY_FIRST_MS + 30 * 86'400'000LL;
        m_source = std::make_unique<CStoreStudySource>(*m_store,
                                                       [clock]() mutable { return clock += 1000; });
        for (const std::string& id : ids) {
            m_source->AppendChange("BIG", "exclude", id, "", "moved", m_error);
        }
        for (int animal = 1; animal <= 40; ++animal) {
            m_source->AppendChange("BIG", "group", std::to_string(animal),
                                   animal % 2 ? "control" : "treated", "randomised", m_error);
        }
        m_source->AppendChange("BIG", "rule", "training-days", "2", "protocol", m_error);
    }
    ~CBigStudy() {
        m_source.reset();
        m_store.reset();
        QDir(QString::fromStdString(m_folder)).removeRecursively();
    }
    const std::string& Folder() const { return m_folder; }
    CStoreStudySource& Source() { return *m_source; }
    IStudyStore& Store() { return *m_store; }

private:
    std::string m_folder;
    std::unique_ptr<IStudyStore> m_store;
    std::unique_ptr<CStoreStudySource> m_source;
    std::string m_error;
};

CBigStudy& Big() {
    static CBigStudy study;
    return study;
}

// The figures again after a rule is switched: the design folded from the study's events and
// every reading, day, animal and group computed.
void BM_FiguresAfterRuleChange(benchmark::State& state) {
    CStudyData data;
    std::string error;
    Big().Source().ReadStudy("BIG", data, error);
    bool on = false;
    for (auto _ : state) {
        data.log.push_back({"rule", "sd", on ? "on 2.0" : "off 2.0", "", "bench", "pc", 0, 0});
        on = !on;
        const CStudyDesign design = FoldDesign(data.log);
        const CStudyFigures figures = ComputeStudyFigures(data.readings, design);
        benchmark::DoNotOptimize(figures.groups.data());
    }
    state.counters["readings"] = static_cast<double>(data.readings.size());
}
BENCHMARK(BM_FiguresAfterRuleChange)->Unit(benchmark::kMillisecond);

// What the user waits for after OK in the Rules dialog: the event appended to the store, the
// rows added since read (the study was read whole before), the figures, the table, the group
// table and the trend, and a paint.
void BM_WindowAfterRuleChange(benchmark::State& state) {
    CScriptedPrompt prompt;
    CStudyWindow window(Big().Source(), prompt, CRecordingPens{}, Big().Folder() + "/");
    window.resize(1200, 780);
    window.show();
    window.ReloadStudies();
    QApplication::processEvents();
    bool on = false;
    for (auto _ : state) {
        prompt.QueueModal([on](QDialog& dlg) {
            dlg.findChild<QCheckBox*>("sd")->setChecked(on);
            return IDOK;
        });
        on = !on;
        window.EditRules();
        window.repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_WindowAfterRuleChange)->Unit(benchmark::kMillisecond);

// Opening the window on the study: made, the whole study read from the store (a source of
// its own, that has read nothing yet), the figures, both tables and the trend filled, shown
// and painted.
void BM_OpenWindow(benchmark::State& state) {
    Big();
    CScriptedPrompt prompt;
    for (auto _ : state) {
        CStoreStudySource source(Big().Store());
        CStudyWindow window(source, prompt, CRecordingPens{}, Big().Folder() + "/");
        window.resize(1200, 780);
        window.ReloadStudies();
        window.show();
        window.repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond);

// The whole report written: its PDF made and written to the store's folder.
void BM_Report(benchmark::State& state) {
    CStudyData data;
    std::string error;
    Big().Source().ReadStudy("BIG", data, error);
    const CStudyDesign design = FoldDesign(data.log);
    const CStudyFigures figures = ComputeStudyFigures(data.readings, design);
    const std::string path = Big().Folder() + "/report.pdf";
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteStudyReport(path, data, design, figures, SV_SBP));
    }
}
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
