#pragma once
// What the frame benchmarks share: the application object the frame talks to, and a main
// that runs the benchmarks offscreen with a debug log of their own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "frame/main_frame.h"
#include "platform/debug_log.h"

class CBenchApp : public IFrameApp {
public:
    std::string PcVersionText() const override { return "Tenvra7BU1, 0, 2, 0"; }
    std::string MonitorVersionText() const override { return m_version; }
    void SetMonitorVersionText(const std::string& text) override { m_version = text; }
    void ShowAbout() override {}
    bool StartMonitorCopy(int) override { return false; }

private:
    std::string m_version = "-----";
};

// Runs the registered benchmarks inside a TQApplication (QApplication or a subclass).
template <class TQApplication> int RunFrameBenchmarks(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    const std::string block = "/NX7B-bench-" + std::to_string(getpid());
    CDebugLog::SetChannel(block, "");
    TQApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CDebugLog::Close();
    shm_unlink(block.c_str()); // the run leaves nothing under /dev/shm
    return 0;
}
