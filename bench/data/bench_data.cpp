// The analysis runs before the result pane paints (aim: well under 50 us for a recording);
// the compressor runs twice for every data file.
#include <benchmark/benchmark.h>

#include "data/osc_analysis.h"
#include "data/sample_codec.h"
#include "recording_maker.h"

namespace {

void BM_OscAnalysisRun(benchmark::State& state) {
    CRecording r = MakeRecording(11);
    COscAnalysis analysis;
    for (auto _ : state) {
        analysis.Run(r.press.data(), r.osc.data(), 0);
        benchmark::DoNotOptimize(analysis.Envelope()[2000]);
    }
}
BENCHMARK(BM_OscAnalysisRun);

void BM_CompressSamples(benchmark::State& state) {
    CRecording r = MakeRecording(11);
    for (auto _ : state) {
        std::vector<std::uint8_t> block = CompressSamples(r.osc.data(), 4000);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_CompressSamples);

} // namespace
