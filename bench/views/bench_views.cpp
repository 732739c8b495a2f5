// The panes' drawing at a 1600 x 900 window (goals: a live packet under 20 us, a full wave
// repaint under 2 ms, a result paint under 5 ms, a history row in a time independent of the
// rows already there). Runs offscreen by default; under a real X server with
// QT_QPA_PLATFORM=xcb (Xvfb), where the benchmarks that show a window include its flush to
// the display server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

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
    // The live packets of one sweep round the ring as the monitor sends them, made once so
    // that feeding them costs only what the program does with a packet.
    std::vector<std::array<std::uint8_t, PACKET_SIZE>> packets = Encode(recording);

    static std::vector<std::array<std::uint8_t, PACKET_SIZE>> Encode(const CRecording& r) {
        std::vector<std::array<std::uint8_t, PACKET_SIZE>> out;
        for (int pos = 0; pos < RING_SIZE; pos += std::min(LIVE_MAX_PAIRS, RING_SIZE - pos)) {
            LivePacket p;
            p.positionWord = static_cast<std::uint16_t>(pos == 0 ? LIVE_START_WORD : pos);
            p.pairs = std::min(LIVE_MAX_PAIRS, RING_SIZE - pos);
            for (int i = 0; i < p.pairs; ++i) {
                p.press[i] = r.press[static_cast<std::size_t>(pos + i)];
                p.osc[i] = r.osc[static_cast<std::size_t>(pos + i)];
            }
            std::uint8_t raw[PACKET_SIZE];
            EncodeLivePacket(p, raw);
            std::array<std::uint8_t, PACKET_SIZE> packet{};
            std::copy(std::begin(raw), std::end(raw), packet.begin());
            out.push_back(packet);
        }
        return out;
    }
    // The k-th packet (round the ring) into the document's buffer, as the frame puts it
    // there, and decoded.
    void Feed(std::size_t k) {
        std::memcpy(doc.m_livePacket, packets[k % packets.size()].data(), PACKET_SIZE);
        doc.m_liveLength = PACKET_SIZE;
        doc.ParseWavePacket();
    }
};

// Decoding alone (the packet copied into the document's buffer and decoded into the rings),
// to tell it apart from the drawing below. The packets were encoded beforehand.
void BM_LivePacketDecode(benchmark::State& state) {
    CDocument d;
    std::size_t k = 0;
    for (auto _ : state) {
        d.Feed(k++);
    }
}
BENCHMARK(BM_LivePacketDecode);

// One live packet decoded, drawn into the backing image (the joining point, the cleared
// strip ahead, two polylines), painted into the window and the window flushed to the
// display server, round and round the sweep, the pane shown as a window of its own.
// range(0): 0 = every packet drawn and repainted on its own (the way before pacing);
// otherwise the paced pane with range(0) packets to each display frame (1: the monitor's
// own rate, where every packet gets a frame of its own; 316: the bulk pipe's 19,000
// packets a second at 60 frames a second). The time is per packet. Left out: the
// display server's own work after the flush.
void BM_WavePacket(benchmark::State& state) {
    CDocument d;
    CWaveView view(d.doc, nullptr);
    const int perFrame = static_cast<int>(state.range(0));
    view.SetPaced(perFrame != 0);
    view.resize(kPaneWidth, kPaneHeight);
    view.show();
    QApplication::processEvents();
    view.Redraw();
    QApplication::processEvents();
    std::size_t k = 0;
    int inFrame = 0;
    for (auto _ : state) {
        d.Feed(k++);
        view.OnNewData();
        if (perFrame == 0) {
            QApplication::processEvents(); // its repaint: the paint and the flush
        } else if (++inFrame == perFrame) {
            inFrame = 0;
            view.DrawPending(); // the display frame
            QApplication::processEvents();
        }
    }
    benchmark::DoNotOptimize(view.Image().constBits());
}
BENCHMARK(BM_WavePacket)->Arg(0)->Arg(1)->Arg(316)->Unit(benchmark::kMicrosecond);

// A full repaint of a whole 2000-column sweep from the caches.
void BM_WaveRepaint(benchmark::State& state) {
    CDocument d;
    CWaveView view(d.doc, nullptr);
    view.resize(kPaneWidth, kPaneHeight);
    for (std::size_t k = 0; k < 2100 / LIVE_MAX_PAIRS; ++k) {
        d.Feed(k);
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
    for (std::size_t k = 0; k + 1 < d.packets.size(); ++k) {
        d.Feed(k);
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
// two measurements) with exactly range(0) rows already there: each append is timed on a
// pane of its own that was filled to that count and shown beforehand (not timed). range(1)
// 0 is the pane as it is (the new row painted, the rest scrolled), 1 Qt's own handling of
// a new row, which paints the whole pane (the way before).
void BM_HistoryAppend(benchmark::State& state) {
    CDocument d;
    CHistoryRecord r;
    r.rate = 512;
    r.sbp = 121;
    r.mbp = 102;
    r.dbp = 86;
    r.time = "061215103045";
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<CHistoryView>(d.doc, nullptr);
        view->SetFullRepaintOnAppend(state.range(1) != 0);
        view->resize(192, 600);
        view->show();
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            r.number = static_cast<std::uint32_t>(i + 1);
            view->AddRow(0, r);
        }
        QApplication::processEvents();
        ++r.number;
        state.ResumeTiming();
        view->AddRow(0, r);
        QApplication::processEvents();
        state.PauseTiming();
        benchmark::DoNotOptimize(view->RowCount());
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryAppend)
    ->ArgsProduct({{0, 10, 50, 100, 200, 1000, 10000, 50000}, {0, 1}})
    ->Iterations(15)->Unit(benchmark::kMicrosecond);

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
