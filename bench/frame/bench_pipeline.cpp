// The live pipeline of the whole frame on one simulated monitor: reader thread -> packet
// queue (or, on the way before it, a message and an acknowledgement per packet) -> document
// -> wave pane drawing into its backing image -> the pane's paint -> the flush of the
// window to the display server. Each benchmark runs both ways side by side: argument 0 is
// the program as it is, 1 the hand-over and drawing of before the packet queue
// (CFrameContext::unpaced); BM_Throughput's argument 2 is the program as it is with the wave
// pane drawing every queued step of a frame's backlog (none left out as overdrawn). Run it
// offscreen (the default) or under a real X server (QT_QPA_PLATFORM=xcb under Xvfb): a packet
// counts as drawn once the event in which the wave pane painted it, and the window was
// flushed, has ended.
//   BM_Throughput: unpaced; once the simulated monitor streams live packets, every read
//     returns the next live packet at once (the simulator's own last packet, continued:
//     its positions and pair count, a sine trace), so that only the program bounds the rate.
//     Live packets flushed per second of wall time, against the USB full-speed bulk limit
//     of 19 packets of 64 bytes per 1-ms frame (19,000 packets/s). After each run the
//     stream pauses until the frame is idle: `undrawn` counts the packets read and never
//     shown, `gaps` the packets drawn that did not start where the one before ended.
//   BM_Latency: at the monitor's real rate; from the moment the reader's read returned a live
//     packet to the end of the event in which the window showing it was flushed (median,
//     99th percentile, maximum), and the user-interface thread's longest event.
//   BM_Streaming: at the real rate for TENVRA_BENCH_STREAM_S seconds (60 by default): the
//     process's CPU time as a share of one core, and its resident memory at the end.
// Left out: the USB transfer itself (the simulator's backend answers in-process) and the
// display server's own work after the flush.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "data/osc_analysis.h"
#include "data/tenvra_doc.h"
#include "device/packets.h"
#include "frame/main_frame.h"
#include "frame_bench.h"
#include "platform/debug_log.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "platform/wall_clock.h"
#include "sim/sim_backend.h"
#include "views/wave_view.h"

namespace {

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When each ring position's latest live packet was read, written by the reader thread and
// taken (zeroed) by the user-interface thread once the packet was flushed.
struct CReadTimes {
    std::array<std::atomic<std::int64_t>, RING_SIZE> ns{};
    std::atomic<long> packets{0};
    std::atomic<bool> unpace{false}; // set once the frame is connected and drawing
    std::atomic<bool> paused{false}; // reads bring nothing while set
};

class CTimedHandle : public IUsbHandle {
public:
    CTimedHandle(std::unique_ptr<IUsbHandle> inner, CReadTimes& times)
        : m_inner(std::move(inner)), m_times(times) {}
    bool GetDeviceDescriptor(std::uint8_t (&d)[USB_DEVICE_DESCRIPTOR_SIZE]) override {
        return m_inner->GetDeviceDescriptor(d);
    }
    bool IsReady() override { return m_inner->IsReady(); }
    bool OpenPipes() override { return m_inner->OpenPipes(); }
    bool ControlIn(std::uint8_t r, std::uint16_t v, std::uint16_t i, std::uint8_t* data,
                   std::size_t length, std::size_t* actual) override {
        return m_inner->ControlIn(r, v, i, data, length, actual);
    }
    bool ControlOut(std::uint8_t r, std::uint16_t v, std::uint16_t i, const std::uint8_t* data,
                    std::size_t length) override {
        return m_inner->ControlOut(r, v, i, data, length);
    }
    CUsbReadResult ReadPacket(std::uint8_t* buffer, std::size_t size, unsigned timeoutMs) override {
        CUsbReadResult result;
        if (m_times.paused.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return {EUsbRead::Nothing, 0};
        }
        if (m_bStreaming && size >= PACKET_SIZE) {
            ContinueLive(buffer);
            result = {EUsbRead::Data, PACKET_SIZE};
        } else {
            result = m_inner->ReadPacket(buffer, size, timeoutMs);
        }
        LivePacket p;
        if (result.outcome == EUsbRead::Data && result.length > 0 && buffer[0] == PKT_LIVE &&
            DecodeLivePacket(buffer, result.length, p)) {
            m_times.ns[static_cast<std::size_t>(p.position)].store(NowNs());
            ++m_times.packets;
            if (m_times.unpace.load() && !m_bStreaming && p.pairs > 0 && RING_SIZE % p.pairs == 0) {
                m_last = p;
                m_bStreaming = true;
            }
        }
        return result;
    }
    void CancelRead() override { m_inner->CancelRead(); }
    void CancelTransfers() override { m_inner->CancelTransfers(); }
    bool WritePacket(const std::uint8_t* data, std::size_t length) override {
        return m_inner->WritePacket(data, length);
    }
    bool ResetPipe(EUsbPipe pipe) override { return m_inner->ResetPipe(pipe); }
    bool ResetDevice() override { return m_inner->ResetDevice(); }

private:
    void ContinueLive(std::uint8_t* buffer) {
        m_last.position = (m_last.position + m_last.pairs) % RING_SIZE;
        m_last.positionWord = static_cast<std::uint16_t>(m_last.position);
        m_last.start = false;
        for (int i = 0; i < m_last.pairs; ++i) {
            const double t = static_cast<double>(m_last.position + i) / 250.0;
            m_last.press[i] = static_cast<std::int16_t>(1500 + 500 * std::sin(t));
            m_last.osc[i] = static_cast<std::int16_t>(2048 + 800 * std::sin(40 * t));
        }
        std::uint8_t packet[PACKET_SIZE];
        EncodeLivePacket(m_last, packet);
        std::copy(packet, packet + PACKET_SIZE, buffer);
    }

    std::unique_ptr<IUsbHandle> m_inner;
    CReadTimes& m_times;
    bool m_bStreaming = false; // reader thread only
    LivePacket m_last;
};

class CTimedBackend : public IUsbBackend {
public:
    CTimedBackend(IUsbBackend& inner, CReadTimes& times) : m_inner(inner), m_times(times) {}
    std::vector<CUsbDeviceInfo> Enumerate() override { return m_inner.Enumerate(); }
    std::unique_ptr<IUsbHandle> Open(const std::string& path, EUsbOpenError* error) override {
        auto handle = m_inner.Open(path, error);
        return handle ? std::make_unique<CTimedHandle>(std::move(handle), m_times) : nullptr;
    }
    bool SetHotplugCallback(HotplugCallback callback) override {
        return m_inner.SetHotplugCallback(std::move(callback));
    }

private:
    IUsbBackend& m_inner;
    CReadTimes& m_times;
};

// What the frame's pane has shown, looked at after every event the application delivers:
// the wave pane's paints are watched, and once the outermost event in which it painted has
// ended (the window's flush to the display server is part of that event), the packets it
// had drawn by then count as shown.
struct CDrawProbe {
    const CTenvraDoc* doc = nullptr;
    const CWaveView* wave = nullptr;
    CReadTimes* times = nullptr;
    long drawnAtPaint = -1; // the pane's drawn packets as of its last paint
    int posAtPaint = -1;    // and the ring position after the last of them
    bool painted = false;
    long shownBase = 0; // the pane's drawn count at the first paint seen
    long shown = 0;     // packets shown since
    int lastPos = -1;   // the ring position after the last packet shown
    std::vector<double> latencyMs;
    double longestEventMs = 0;
    double busyMs = 0; // in outermost events
    int depth = 0;
};

class CPaintWatch : public QObject {
public:
    explicit CPaintWatch(CDrawProbe& probe) : m_probe(probe) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_probe.wave != nullptr) {
            m_probe.painted = true;
            m_probe.drawnAtPaint = m_probe.wave->DrawnPackets();
            m_probe.posAtPaint = m_probe.wave->ReadPos();
        }
        return false;
    }

private:
    CDrawProbe& m_probe;
};

class CProbedApp : public QApplication {
public:
    using QApplication::QApplication;
    CDrawProbe* probe = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        const std::int64_t start = NowNs();
        if (probe != nullptr) {
            ++probe->depth;
        }
        const bool result = QApplication::notify(receiver, event);
        if (probe != nullptr && --probe->depth == 0 && probe->wave != nullptr) {
            const std::int64_t end = NowNs();
            const double ms = static_cast<double>(end - start) / 1e6;
            probe->longestEventMs = std::max(probe->longestEventMs, ms);
            probe->busyMs += ms;
            if (probe->painted) {
                probe->painted = false;
                Shown(*probe, end);
            }
        }
        return result;
    }

private:
    // Every packet read whose samples lie between the last position shown and the pane's
    // position at its paint has now reached the display server.
    static void Shown(CDrawProbe& p, std::int64_t end) {
        if (p.lastPos < 0) {
            p.shownBase = p.drawnAtPaint;
        }
        p.shown = p.drawnAtPaint - p.shownBase;
        const int to = p.posAtPaint;
        int pos = p.lastPos < 0 ? to : p.lastPos;
        for (int guard = 0; pos != to && guard < RING_SIZE; ++guard) {
            const std::int64_t readNs = p.times->ns[static_cast<std::size_t>(pos)].exchange(0);
            if (readNs != 0) {
                p.latencyMs.push_back(static_cast<double>(end - readNs) / 1e6);
            }
            pos = pos + 1 >= RING_SIZE ? 0 : pos + 1;
        }
        p.lastPos = to;
    }
};

// The whole frame on one simulated monitor at its real rate, connected and streaming live
// packets, unpaced when asked.
class CStreamingFrame {
public:
    CStreamingFrame(bool unpaced, bool oldPath)
        : m_root((std::filesystem::temp_directory_path() /
                  ("tenvra-bench-" + std::to_string(getpid())))
                     .string() +
                 "/"),
          m_watch(m_probe), m_sim(1.0), m_backend(m_sim, m_times) {
        std::filesystem::create_directories(m_root);
        m_sim.AddMonitor(0);
        m_doc = std::make_unique<CTenvraDoc>(m_profile, m_clock, m_prompt, m_root);
        m_doc->Pref().SetDataFolder(m_root);
        CFrameContext context;
        context.doc = m_doc.get();
        context.backend = &m_backend;
        context.prompt = &m_prompt; // the Animal dialog of set-up is answered at once
        context.clock = &m_clock;
        context.analysis = &m_analysis;
        context.app = &m_app;
        context.propertyFolder = m_root;
        context.unpaced = oldPath;
        m_frame = std::make_unique<CMainFrame>(context);
        m_frame->SetWindowProperty(kWindowPropertyUnopened);
        m_frame->resize(1600, 900);
        m_frame->show();
        QApplication::processEvents();
        m_frame->SendMessage(WM_ENUM_DEVICE, 0, 0);
        m_frame->SendMessage(WM_START_CONNECT, 0, 0);
        RunFor(10000, [this] { return m_frame->IsConnected(); });
        m_probe.doc = m_doc.get();
        m_probe.wave = m_frame->WaveView();
        m_probe.times = &m_times;
        m_frame->WaveView()->installEventFilter(&m_watch);
        // The first packet shown after the set-up starts the figures.
        RunFor(10000, [this] { return m_probe.lastPos >= 0; });
        m_times.unpace = unpaced;
    }
    ~CStreamingFrame() {
        Probed().probe = nullptr;
        m_frame.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    bool Connected() const { return m_frame->IsConnected() && m_probe.lastPos >= 0; }
    // Stops the stream, lets the frame show what it has, and gives (read, shown) then.
    std::pair<long, long> Settle() {
        m_times.paused = true;
        std::int64_t quietSince = NowNs();
        long shown = m_probe.shown;
        const std::int64_t limit = NowNs() + 5'000'000'000LL;
        while (NowNs() < limit && NowNs() - quietSince < 200'000'000LL) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (m_probe.shown != shown || m_frame->WaveView()->PendingPackets() != 0) {
                shown = m_probe.shown;
                quietSince = NowNs();
            }
        }
        return {m_times.packets.load(), m_probe.shown};
    }
    void Resume() { m_times.paused = false; }
    long Gaps() const { return m_frame->WaveView()->Gaps(); }
    void SkipOverdrawn(bool skip) { m_frame->WaveView()->SetSkipOverdrawn(skip); }
    CDrawProbe& Probe() { return m_probe; }
    const CReadTimes& Reads() const { return m_times; }

    // Delivers events until done or ms of wall time have passed.
    template <class Done> void RunFor(int ms, Done done) {
        Probed().probe = &m_probe;
        const std::int64_t end = NowNs() + std::int64_t(ms) * 1000000;
        while (!done() && NowNs() < end) {
            // Blocks until the next event: the frame's own timers tick at least once a second.
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    void RunFor(int ms) {
        RunFor(ms, [] { return false; });
    }

private:
    static CProbedApp& Probed() { return *static_cast<CProbedApp*>(QApplication::instance()); }

    std::string m_root;
    CDrawProbe m_probe;
    CPaintWatch m_watch;
    CReadTimes m_times;
    CSimBackend m_sim;
    CTimedBackend m_backend;
    CMemoryProfile m_profile;
    CSystemClock m_clock;
    CScriptedPrompt m_prompt;
    CBenchApp m_app;
    COscAnalysis m_analysis;
    std::unique_ptr<CTenvraDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ResidentMb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

bool OldPath(const benchmark::State& state) {
    return state.range(0) == 1;
}

void BM_Throughput(benchmark::State& state) {
    CStreamingFrame session(true, OldPath(state));
    if (!session.Connected()) {
        state.SkipWithError("not connected and streaming within 10 s");
        return;
    }
    session.SkipOverdrawn(state.range(0) != 2);
    double undrawn = 0;
    const long gaps0 = session.Gaps();
    for (auto _ : state) {
        const auto [read0, shown0] = session.Settle();
        session.Resume();
        const double busy0 = session.Probe().busyMs;
        const std::int64_t start = NowNs();
        session.RunFor(3000);
        const double seconds = static_cast<double>(NowNs() - start) / 1e9;
        const long shownRun = session.Probe().shown - shown0;
        const long readRun = session.Reads().packets.load() - read0;
        // The share of the wall time the user-interface thread spent in events: near 1, it
        // is the bound; well below, the reader's hand-off is.
        state.counters["ui_busy_share"] = (session.Probe().busyMs - busy0) / (seconds * 1000);
        state.counters["drawn_per_s"] = static_cast<double>(shownRun) / seconds;
        state.counters["read_per_s"] = static_cast<double>(readRun) / seconds;
        state.counters["ratio_to_19000"] = state.counters["drawn_per_s"] / 19000.0;
        const auto [read1, shown1] = session.Settle();
        undrawn += static_cast<double>((read1 - read0) - (shown1 - shown0));
    }
    state.counters["undrawn"] = undrawn;
    state.counters["gaps"] = static_cast<double>(session.Gaps() - gaps0);
    state.counters["longest_event_ms"] = session.Probe().longestEventMs;
}
BENCHMARK(BM_Throughput)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(3);

void BM_Latency(benchmark::State& state) {
    CStreamingFrame session(false, OldPath(state));
    if (!session.Connected()) {
        state.SkipWithError("not connected and streaming within 10 s");
        return;
    }
    // Half a second first: the packet that was being drawn as the set-up ended would count
    // its wait for the first event of the run.
    session.RunFor(500);
    const char* env = std::getenv("TENVRA_BENCH_LATENCY_S");
    const int seconds = env != nullptr ? std::max(1, std::atoi(env)) : 30;
    for (auto _ : state) {
        session.Probe().latencyMs.clear();
        session.Probe().longestEventMs = 0;
        session.RunFor(seconds * 1000);
    }
    const std::vector<double>& ms = session.Probe().latencyMs;
    state.counters["packets"] = static_cast<double>(ms.size());
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
    state.counters["max_ms"] = Percentile(ms, 1.0);
    // Packets later than the goal: with 752 packets the 99th percentile is the 8th latest, so
    // a hold that catches a few packets shows here before it moves the percentile.
    state.counters["over_2ms"] =
        static_cast<double>(std::count_if(ms.begin(), ms.end(), [](double v) { return v > 2.0; }));
    state.counters["longest_event_ms"] = session.Probe().longestEventMs;
}
BENCHMARK(BM_Latency)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

void BM_Streaming(benchmark::State& state) {
    const char* env = std::getenv("TENVRA_BENCH_STREAM_S");
    const int seconds = env != nullptr ? std::max(1, std::atoi(env)) : 60;
    CStreamingFrame session(false, OldPath(state));
    if (!session.Connected()) {
        state.SkipWithError("not connected and streaming within 10 s");
        return;
    }
    for (auto _ : state) {
        const double cpu0 = CpuSeconds();
        const std::int64_t start = NowNs();
        const long shown0 = session.Probe().shown;
        session.RunFor(seconds * 1000);
        const double wall = static_cast<double>(NowNs() - start) / 1e9;
        state.counters["cpu_percent_of_core"] = 100.0 * (CpuSeconds() - cpu0) / wall;
        state.counters["resident_mb"] = ResidentMb();
        state.counters["drawn_per_s"] =
            static_cast<double>(session.Probe().shown - shown0) / wall;
    }
}
BENCHMARK(BM_Streaming)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return RunFrameBenchmarks<CProbedApp>(argc, argv);
}
