// Start-up of the main window on a simulated monitor in real time: document, frame and panes
// created and the window shown, then until set-up has ended ("Tenvra7BU (Connected)"). The
// one-second connect tick makes about 2 s the floor of the second figure: the first tick
// opens the monitor and asks for its version, the second sets it up.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "data/osc_analysis.h"
#include "data/tenvra_doc.h"
#include "frame/main_frame.h"
#include "frame_bench.h"
#include "platform/debug_log.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "platform/wall_clock.h"
#include "sim/sim_backend.h"

namespace {

void BM_StartUpToConnected(benchmark::State& state) {
    const std::string root =
        (std::filesystem::temp_directory_path() / ("tenvra-bench-" + std::to_string(getpid())))
            .string() +
        "/";
    std::filesystem::create_directories(root);
    double shownMs = 0;
    double connectedMs = 0;
    for (auto _ : state) {
        CSimBackend backend(1.0);
        backend.AddMonitor(0);
        CMemoryProfile profile;
        CSystemClock clock;
        CScriptedPrompt prompt; // the Animal dialog of set-up is answered at once (Cancel)
        CBenchApp app;
        COscAnalysis analysis;

        QElapsedTimer timer;
        timer.start();
        CTenvraDoc doc(profile, clock, prompt, root);
        doc.Pref().SetDataFolder(root);
        CFrameContext context;
        context.doc = &doc;
        context.backend = &backend;
        context.prompt = &prompt;
        context.clock = &clock;
        context.analysis = &analysis;
        context.app = &app;
        context.propertyFolder = root;
        auto frame = std::make_unique<CMainFrame>(context);
        frame->SetWindowProperty(kWindowPropertyUnopened);
        frame->show();
        QApplication::processEvents();
        shownMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        frame->SendMessage(WM_ENUM_DEVICE, 0, 0);
        frame->SendMessage(WM_START_CONNECT, 0, 0);
        while (!frame->IsConnected() && timer.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        connectedMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (!frame->IsConnected()) {
            state.SkipWithError("not connected within 10 s");
            break;
        }
        frame.reset();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["shown_ms"] = shownMs / n;
    state.counters["connected_ms"] = connectedMs / n;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_StartUpToConnected)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return RunFrameBenchmarks<QApplication>(argc, argv);
}
