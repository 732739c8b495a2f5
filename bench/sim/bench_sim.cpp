// The simulated monitor in virtual time: a whole measurement (inflation, a 15-second
// recording, evaluation, result packets) should cost well under a second of real time,
// and a second of live streaming very little.
#include <benchmark/benchmark.h>

#include "device/control_records.h"
#include "sim/sim_backend.h"

namespace {

int DrainAll(IUsbHandle& handle) {
    int packets = 0;
    std::uint8_t buffer[64];
    while (handle.ReadPacket(buffer, sizeof buffer, 0).outcome == EUsbRead::Data) {
        ++packets;
    }
    return packets;
}

void BM_RatMeasurementAt350mmHg(benchmark::State& state) {
    for (auto _ : state) {
        CVirtualSimClock clock;
        CSimBackend backend(clock);
        CSimMonitor& monitor = backend.AddMonitor(0);
        DeviceMenu menu = monitor.Menu();
        menu.type = 1;   // rat
        menu.press = 25; // 350 mmHg: the longest recording
        monitor.SetMenu(menu);
        auto handle = backend.Open(backend.PathOf(0));
        handle->OpenPipes();
        handle->ControlOut(REQ_SEND_CMD, CMD_KEY_START, 0, nullptr, 0);
        int packets = 0;
        while (monitor.State() != DEV_STATE_RESULT) {
            clock.AdvanceMs(40);
            packets += DrainAll(*handle);
        }
        benchmark::DoNotOptimize(packets);
    }
}
BENCHMARK(BM_RatMeasurementAt350mmHg)->Unit(benchmark::kMillisecond);

void BM_OneSecondOfLiveStream(benchmark::State& state) {
    CVirtualSimClock clock;
    CSimBackend backend(clock);
    backend.AddMonitor(0);
    auto handle = backend.Open(backend.PathOf(0));
    handle->OpenPipes();
    for (auto _ : state) {
        for (int i = 0; i < 25; ++i) {
            clock.AdvanceMs(40);
            benchmark::DoNotOptimize(DrainAll(*handle));
        }
    }
}
BENCHMARK(BM_OneSecondOfLiveStream)->Unit(benchmark::kMicrosecond);

} // namespace
