// The panes' drawing at a 1600 x 900 window (goals: a live packet under 20 us, a full wave
// repaint under 2 ms, a result paint under 5 ms, a history row in a time independent of the
// rows already there).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <cstring>

#include "data/osc_analysis.h"
#include "data/tenvra_doc.h"
#include "device/packets.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "platform/wall_clock.h"
#include "recording_maker.h"
#include "views/history_view.h"
#include "views/result_view.h"
#include "views/wave_view.h"

namespace {

constexpr int kPaneWidth = 1600 - 192; // the main pane of a 1600-pixel window
constexpr int kPaneHeight = 900;

struct CDocument {
    CMemoryProfile profile;
    CManualClock clock{1700000000};
    CScriptedPrompt prompt;
    CTenvraDoc doc{profile, clock, prompt, "/nonexistent/"};
    CRecording recording = MakeRecording(11);

    // The live packet at sample n of the recording, decoded into the document.
    void Feed(int n) {
        const int pos = n % RING_SIZE;
        LivePacket p;
        p.positionWord = static_cast<std::uint16_t>(n == 0 ? LIVE_START_WORD : pos);
        p.pairs = std::min(LIVE_MAX_PAIRS, RING_SIZE - pos);
        for (int i = 0; i < p.pairs; ++i) {
            p.press[i] = recording.press[static_cast<std::size_t>(pos + i)];
            p.osc[i] = recording.osc[static_cast<std::size_t>(pos + i)];
        }
        std::uint8_t raw[PACKET_SIZE];
        EncodeLivePacket(p, raw);
        std::memcpy(doc.m_livePacket, raw, sizeof raw);
        doc.m_liveLength = PACKET_SIZE;
        doc.ParseWavePacket();
    }
    // The next packet's first sample after n, wrapping with the ring.
    static int Next(int n) {
        const int pos = n % RING_SIZE;
        const int next = n + std::min(LIVE_MAX_PAIRS, RING_SIZE - pos);
        return next % RING_SIZE;
    }
};

// Decoding alone, to tell it apart from the drawing below.
void BM_LivePacketDecode(benchmark::State& state) {
    CDocument d;
    int n = 0;
    for (auto _ : state) {
        d.Feed(n);
        n = CDocument::Next(n);
    }
}
BENCHMARK(BM_LivePacketDecode);

// One live packet decoded and drawn into the backing image (the joining point, the cleared
// strip ahead, two polylines), round and round the sweep.
void BM_WaveOnNewData(benchmark::State& state) {
    CDocument d;
    CWaveView view(d.doc, nullptr);
    view.resize(kPaneWidth, kPaneHeight);
    view.Redraw();
    int n = 0;
    for (auto _ : state) {
        d.Feed(n);
        view.OnNewData();
        n = CDocument::Next(n);
    }
    benchmark::DoNotOptimize(view.Image().constBits());
}
BENCHMARK(BM_WaveOnNewData);

// A full repaint of a whole 2000-column sweep from the caches.
void BM_WaveRepaint(benchmark::State& state) {
    CDocument d;
    CWaveView view(d.doc, nullptr);
    view.resize(kPaneWidth, kPaneHeight);
    for (int n = 0; n < 2100; n += LIVE_MAX_PAIRS) {
        d.Feed(n);
        view.OnNewData();
    }
    for (auto _ : state) {
        view.Redraw();
    }
    benchmark::DoNotOptimize(view.Image().constBits());
}
BENCHMARK(BM_WaveRepaint)->Unit(benchmark::kMicrosecond);

// One result paint: ticks, both traces as min/max strokes, marks, markers and envelope.
void BM_ResultPaint(benchmark::State& state) {
    CDocument d;
    for (int n = 0; n < 3990; n += LIVE_MAX_PAIRS) {
        d.Feed(n);
    }
    ResultBlock b;
    b.sbp = 241;
    b.mbp = 203;
    b.dbp = 171;
    b.rate = 512;
    b.mark1 = 1200;
    b.mark2 = 2300;
    b.stamp = "061215103045";
    for (int i = 0; i < 40; ++i) {
        b.pulseMarks[i] = static_cast<std::int16_t>(300 + 75 * i);
    }
    EncodeResultBlock(b, d.doc.m_resultBlock);
    d.doc.TakeResult();
    COscAnalysis analysis;
    CResultView view(d.doc, analysis, nullptr, nullptr);
    view.Analyze();
    QImage image(kPaneWidth, kPaneHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        view.Draw(painter, kPaneWidth, kPaneHeight);
    }
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_ResultPaint)->Unit(benchmark::kMicrosecond);

// One history row appended, scrolled to and painted (the event loop runs, as it does between
// two measurements) with range(0) rows already there; a fixed number of iterations keeps
// the count near range(0).
void BM_HistoryAppend(benchmark::State& state) {
    CDocument d;
    CHistoryView view(d.doc, nullptr);
    view.resize(192, 600);
    view.show();
    CHistoryRecord r;
    r.rate = 512;
    r.sbp = 121;
    r.mbp = 102;
    r.dbp = 86;
    r.time = "061215103045";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        r.number = static_cast<std::uint32_t>(i + 1);
        view.AddRow(0, r);
    }
    QApplication::processEvents();
    for (auto _ : state) {
        ++r.number;
        view.AddRow(0, r);
        QApplication::processEvents();
    }
    benchmark::DoNotOptimize(view.RowCount());
}
BENCHMARK(BM_HistoryAppend)->Arg(10)->Arg(10000)->Arg(50000)->Iterations(500)->Unit(benchmark::kMicrosecond);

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
