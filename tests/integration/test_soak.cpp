// The whole program (main window included) against the simulated monitor in virtual time,
// under many faults at random moments (malformed packets, stalled pipes, hanging control
// transfers, read errors whose reset fails, unplugs in View, mid-measurement, during set-up
// and with the Animal dialog open) and many fast measurements. TENVRA_SOAK_CYCLES sets
// the number of cycles and measurements (the short form's default below; the long form by
// scripts/soak.sh). The longest real time one step of the user-interface thread took is
// printed (not judged: the machine may be loaded).
#include "frame_fixture.h"

#include <QDialog>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "data/data_file.h"

namespace {

int Cycles() {
    const char* env = std::getenv("TENVRA_SOAK_CYCLES");
    return env != nullptr ? std::max(1, std::atoi(env)) : 40;
}

class SoakTest : public FrameFixture {
protected:
    // Run, step by step, keeping the longest real time a step took.
    void RunTimed(int ms) {
        for (int done = 0; done < ms; done += 20) {
            const auto start = std::chrono::steady_clock::now();
            Run(20);
            m_longestStep = std::max(m_longestStep, std::chrono::steady_clock::now() - start);
        }
    }
    bool RunTimedUntil(const std::function<bool()>& condition, int maxMs, int& tookMs) {
        for (tookMs = 0; tookMs <= maxMs; tookMs += 20) {
            if (condition()) {
                return true;
            }
            RunTimed(20);
        }
        return condition();
    }
    void Report(const char* what) {
        const double ms = std::chrono::duration<double, std::milli>(m_longestStep).count();
        std::printf("%s: longest 20-ms step of the user-interface thread %.1f ms of real time\n",
                    what, ms);
        RecordProperty("longest_ui_step_ms", std::to_string(ms));
    }

    std::mt19937 m_random{12345};
    std::chrono::steady_clock::duration m_longestStep{};
};

enum class EMoment { InView, MidMeasurement, DuringSetUp, AnimalDialogOpen, ReadErrorResetFails };

TEST_F(SoakTest, ReplugAtRandomMomentsAlwaysBringsTheLinkBack) {
    AddMonitor(0);
    Connect();
    const int cycles = Cycles();
    int longestBackMs = 0;
    std::uniform_int_distribution<int> moment(0, 4);
    std::uniform_int_distribution<int> delay(0, 3000);
    std::uniform_int_distribution<int> chance(0, 99);
    std::uniform_int_distribution<int> badPacket(0, static_cast<int>(ESimBadPacket::ShortVersion));
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        // Faults the link rides out: a malformed packet, a stalled IN pipe, a control
        // transfer that hangs a while.
        CSimMonitor& monitor = m_backend->Monitor(0);
        monitor.InjectBadPacket(static_cast<ESimBadPacket>(badPacket(m_random)));
        if (chance(m_random) < 20) {
            monitor.StallInPipe();
        }
        if (chance(m_random) < 10) {
            monitor.HangControl(50);
        }
        RunTimed(200);
        const auto kind = static_cast<EMoment>(moment(m_random));
        switch (kind) {
        case EMoment::InView:
            RunTimed(delay(m_random));
            m_backend->Unplug(0);
            break;
        case EMoment::MidMeasurement:
            m_frame->RunCommand(ID_DEV_START);
            RunTimed(delay(m_random) * 3);
            m_backend->Unplug(0);
            break;
        case EMoment::DuringSetUp:
            m_backend->Unplug(0);
            RunTimed(500);
            m_backend->Replug(0);
            RunTimed(delay(m_random) / 2); // somewhere in the next set-up
            m_backend->Unplug(0);
            break;
        case EMoment::AnimalDialogOpen:
            QueueModal([&](QDialog&) {
                RunTimed(delay(m_random) / 10);
                m_backend->Unplug(0);
                RunTimed(200);
                return IDCANCEL;
            });
            m_frame->RunCommand(ID_DEV_ANIMAL);
            break;
        case EMoment::ReadErrorResetFails:
            RunTimed(delay(m_random));
            m_backend->Monitor(0).InjectDeviceError(false);
            break;
        }
        int tookMs = 0;
        ASSERT_TRUE(RunTimedUntil([&] { return !m_frame->HasDevice(); }, 3000, tookMs))
            << "the loss was not noticed, moment " << static_cast<int>(kind);
        RunTimed(delay(m_random) / 3);
        m_backend->Replug(0);
        ASSERT_TRUE(RunTimedUntil([&] { return m_frame->IsConnected(); }, 10000, tookMs))
            << "the link did not come back, moment " << static_cast<int>(kind);
        longestBackMs = std::max(longestBackMs, tookMs);
    }
    std::printf("%d cycles: the link back within %d ms of virtual time after each replug\n",
                cycles, longestBackMs);
    Report("replug cycles");
    for (const auto& file : DataFiles()) {
        CDataFileContent content;
        std::string error;
        EXPECT_TRUE(ReadDataFile(file.string(), content, error)) << file << ": " << error;
    }
}

TEST_F(SoakTest, FastMeasurementsEachKeepTheRecordingTheMonitorSent) {
    CSimMonitor& monitor = AddMonitor(0);
    // With the trace on, the monitor returns to View ten seconds after each result.
    m_doc->Pref().SetTimerMode(1);
    m_doc->Pref().SetTraceMode(1);
    Connect();
    const int count = Cycles();
    std::set<std::filesystem::path> seen;
    for (int n = 0; n < count; ++n) {
        SCOPED_TRACE("measurement " + std::to_string(n));
        m_frame->RunCommand(ID_DEV_START);
        int tookMs = 0;
        ASSERT_TRUE(RunTimedUntil([&] { return m_frame->Layout() == LAYOUT_RESULT; }, 60000, tookMs));
        ASSERT_TRUE(RunTimedUntil([&] { return DataFiles().size() == seen.size() + 1; }, 5000, tookMs));
        std::filesystem::path added;
        for (const auto& file : DataFiles()) {
            if (!seen.count(file)) {
                added = file;
            }
        }
        ASSERT_FALSE(added.empty());
        seen.insert(added);
        CSimRecording sent;
        ASSERT_TRUE(monitor.LastRecording(sent));
        CDataFileContent content;
        std::string error;
        ASSERT_TRUE(ReadDataFile(added.string(), content, error)) << added << ": " << error;
        const std::size_t samples = std::min(sent.press.size(), content.press.size());
        ASSERT_GT(samples, 1000u);
        for (std::size_t i = 0; i < samples; ++i) {
            ASSERT_EQ(content.press[i], sent.press[i]) << "sample " << i << " of " << added;
        }
        ASSERT_TRUE(RunTimedUntil([&] {
            return m_frame->Layout() == LAYOUT_WAVE && monitor.State() == DEV_STATE_VIEW;
        }, 20000, tookMs)) << "layout " << m_frame->Layout() << ", monitor " << monitor.State();
    }
    EXPECT_EQ(DataFiles().size(), static_cast<std::size_t>(count)); // none overwritten
    Report("fast measurements");
}

} // namespace
