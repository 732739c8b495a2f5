// A kept result's outcome on the screen: the whole frame on one simulated monitor (sped up,
// so that a measurement takes about a second), its history filled beforehand to a given
// count. Each measurement's data file is written on the writer thread as always; timed is
// what follows on the user-interface thread: from the start of the writer's message (the
// history row, the session record, "Saved as") to the end of the event in which the message
// pane painted "Saved as" and the window was flushed. range(0) is the rows in the history
// before the first measurement; range(1) 0 is the program as it is, 1 the way before
// (CFrameContext::repaintAtOnce: the status pane repainted inside the handler, which paints
// all that waits in the window, and a history append painting the whole pane).
//   to_screen_ms: that span in wall time, the mean over the measurements;
//   handler_ms: the writer's message alone (the handler, and in the way before the paint
//     inside it);
//   busy_ms: the user-interface thread's time in events within it;
//   longest_ms: its longest single event within it, the largest over the measurements
//     (what the window cannot answer meanwhile).
// Left out: the data file's write and fsync (on the writer thread before the span), the
// measurement itself and the display server's own work after the flush.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "data/osc_analysis.h"
#include "data/tenvra_doc.h"
#include "frame/main_frame.h"
#include "frame_bench.h"
#include "platform/ids.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "platform/wall_clock.h"
#include "sim/sim_backend.h"

namespace {

// The simulated monitor's speed: a measurement of some 15 s takes about half a second.
constexpr double kSimSpeed = 30.0;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One outcome's span, filled by the application's notify and the status pane's paints.
struct COutcomeProbe {
    bool timing = false;    // inside the span
    bool painted = false;   // the message pane painted "Saved as" in the current event
    bool done = false;      // the span has ended
    int depth = 0;
    std::int64_t startNs = 0;
    double handlerMs = 0; // the writer's message alone
    double busyMs = 0;
    double longestMs = 0;
    double toScreenMs = 0;
};

class COutcomeApp : public QApplication {
public:
    using QApplication::QApplication;
    COutcomeProbe* probe = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        COutcomeProbe* p = probe;
        if (p == nullptr || p->done || QThread::currentThread() != thread()) {
            return QApplication::notify(receiver, event);
        }
        const std::int64_t start = NowNs();
        if (p->depth++ == 0 && !p->timing && MessageOfEvent(event) == WM_WRITER_DONE) {
            p->timing = true;
            p->startNs = start;
        }
        const bool result = QApplication::notify(receiver, event);
        if (--p->depth == 0 && p->timing) {
            const std::int64_t end = NowNs();
            const double ms = static_cast<double>(end - start) / 1e6;
            if (start == p->startNs) {
                p->handlerMs = ms;
            }
            p->busyMs += ms;
            p->longestMs = std::max(p->longestMs, ms);
            if (p->painted) {
                p->timing = false;
                p->done = true;
                p->toScreenMs = static_cast<double>(end - p->startNs) / 1e6;
            }
        }
        return result;
    }
};

// Marks the probe when the watched label paints a "Saved as" text while the span runs.
class CSavedAsWatch : public QObject {
public:
    explicit CSavedAsWatch(COutcomeProbe& probe) : m_probe(probe) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_probe.timing) {
            const auto* label = qobject_cast<QLabel*>(watched);
            if (label != nullptr && label->text().startsWith("Saved as")) {
                m_probe.painted = true;
            }
        }
        return false;
    }

private:
    COutcomeProbe& m_probe;
};

class CResultFrame {
public:
    explicit CResultFrame(bool oldWay)
        : m_root((std::filesystem::temp_directory_path() /
                  ("tenvra-bench-result-" + std::to_string(getpid())))
                     .string() +
                 "/"),
          m_sim(kSimSpeed), m_watch(m_probe) {
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        m_sim.AddMonitor(0);
        m_doc = std::make_unique<CTenvraDoc>(m_profile, m_clock, m_prompt, m_root);
        m_doc->Pref().SetDataFolder(m_root);
        CFrameContext context;
        context.doc = m_doc.get();
        context.backend = &m_sim;
        context.prompt = &m_prompt; // the Animal dialog of set-up is answered at once
        context.clock = &m_clock;
        context.analysis = &m_analysis;
        context.app = &m_app;
        context.propertyFolder = m_root;
        context.repaintAtOnce = oldWay;
        m_frame = std::make_unique<CMainFrame>(context);
        m_frame->SetWindowProperty(kWindowPropertyUnopened);
        m_frame->resize(1600, 900);
        m_frame->show();
        for (QLabel* label : m_frame->findChildren<QLabel*>()) {
            label->installEventFilter(&m_watch);
        }
        QApplication::processEvents();
        m_frame->SendMessage(WM_ENUM_DEVICE, 0, 0);
        m_frame->SendMessage(WM_START_CONNECT, 0, 0);
        RunUntil(10000, [this] { return m_frame->IsConnected(); });
    }
    ~CResultFrame() {
        App().probe = nullptr;
        m_frame.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    bool Connected() const { return m_frame->IsConnected(); }

    // History rows as a long session leaves them (the session record takes them too).
    void FillHistory(int rows) {
        CHistoryRecord r;
        r.rate = 512;
        r.sbp = 121;
        r.mbp = 102;
        r.dbp = 86;
        r.time = "061215103045";
        for (int i = 0; i < rows; ++i) {
            r.number = static_cast<std::uint32_t>(i + 1);
            m_frame->AddHistory(0, r);
        }
        RunFor(200);
    }

    // One measurement from View to its outcome on the screen, then back to View; false when
    // it did not come in time.
    bool Measure(COutcomeProbe& outcome) {
        m_probe = COutcomeProbe();
        App().probe = &m_probe;
        CSimMonitor& monitor = m_sim.Monitor(0);
        m_frame->RunCommand(ID_DEV_START);
        const bool shown = RunUntil(20000, [this] { return m_probe.done; });
        App().probe = nullptr;
        outcome = m_probe;
        if (!shown) {
            return false;
        }
        // S/S in Result: the monitor goes back to View and streams again.
        m_frame->RunCommand(ID_DEV_START);
        return RunUntil(10000, [&] {
            return monitor.State() == DEV_STATE_VIEW && m_frame->Layout() == LAYOUT_WAVE &&
                   m_frame->WritesOutstanding() == 0;
        });
    }

private:
    static COutcomeApp& App() { return *static_cast<COutcomeApp*>(QApplication::instance()); }
    template <class Done> bool RunUntil(int ms, Done done) {
        const std::int64_t end = NowNs() + std::int64_t(ms) * 1000000;
        while (!done() && NowNs() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }
    void RunFor(int ms) {
        RunUntil(ms, [] { return false; });
    }

    std::string m_root;
    CSimBackend m_sim;
    COutcomeProbe m_probe; // the measurement's under way
    CSavedAsWatch m_watch;
    CMemoryProfile m_profile;
    CSystemClock m_clock;
    CScriptedPrompt m_prompt;
    CBenchApp m_app;
    COscAnalysis m_analysis;
    std::unique_ptr<CTenvraDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};

void BM_ResultToScreen(benchmark::State& state) {
    CResultFrame session(state.range(1) != 0);
    if (!session.Connected()) {
        state.SkipWithError("not connected within 10 s");
        return;
    }
    session.FillHistory(static_cast<int>(state.range(0)));
    double toScreen = 0, handler = 0, busy = 0, longest = 0;
    for (auto _ : state) {
        COutcomeProbe probe;
        if (!session.Measure(probe)) {
            state.SkipWithError("no outcome shown within 20 s");
            return;
        }
        state.SetIterationTime(probe.toScreenMs / 1000); // the column Time: the span alone
        toScreen += probe.toScreenMs;
        handler += probe.handlerMs;
        busy += probe.busyMs;
        longest = std::max(longest, probe.longestMs);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["to_screen_ms"] = toScreen / n;
    state.counters["handler_ms"] = handler / n;
    state.counters["busy_ms"] = busy / n;
    state.counters["longest_ms"] = longest;
}
BENCHMARK(BM_ResultToScreen)
    ->ArgsProduct({{0, 10, 50, 1000}, {0, 1}})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunFrameBenchmarks<COutcomeApp>(argc, argv);
}
