#pragma once
// The whole program against simulated monitors, in virtual time: the frame's timers are a
// manual set and the simulator's clock a virtual one, both moved only by Run, which also
// hands every packet that falls due to the frame before it returns. Nothing waits on real
// seconds.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "data/osc_analysis.h"
#include "data/tenvra_doc.h"
#include "frame/main_frame.h"
#include "platform/events.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "platform/timers.h"
#include "platform/wall_clock.h"
#include "sim/sim_backend.h"
#include "trace_backend.h"
#include "ui_block_meter.h"

// Whether the monitor frame reads has packets due or its reader is not parked in a read yet.
// Only the monitor in use is read; the others fill their queues unread.
bool FrameReadPending(CSimBackend& backend, const CMainFrame& frame);
// Whether a window request of the frame is under way or its outcome waits to be handled,
// and the monitor holds none on purpose.
bool FrameRequestPending(CSimBackend& backend, const CMainFrame& frame);

class CTestApp : public IFrameApp {
public:
    std::string PcVersionText() const override { return m_pcVersion; }
    std::string MonitorVersionText() const override { return m_monitorVersion; }
    void SetMonitorVersionText(const std::string& text) override { m_monitorVersion = text; }
    void ShowAbout() override { ++m_abouts; }
    bool StartMonitorCopy(int devIndex) override {
        m_copiesStarted.push_back(devIndex);
        return m_bCopyStarts;
    }

    std::string m_pcVersion = "Tenvra7BU1, 0, 2, 0";
    std::string m_monitorVersion = "-----";
    int m_abouts = 0;
    std::vector<int> m_copiesStarted;
    bool m_bCopyStarts = true;
};

// Frame timers on the test's virtual milliseconds: each expires period after it was set.
class CVirtualTimers : public ITimerService {
public:
    explicit CVirtualTimers(const std::int64_t& nowMs) : m_nowMs(nowMs) {}
    void SetTimer(UINT id, unsigned periodMs) override {
        m_timers[id] = {periodMs, m_nowMs + periodMs};
    }
    void KillTimer(UINT id) override { m_timers.erase(id); }
    bool IsTimerSet(UINT id) const override { return m_timers.count(id) != 0; }
    // The id of a timer due by now (advancing its next expiry), or 0.
    UINT TakeDue();

private:
    struct CTimer {
        unsigned period;
        std::int64_t due;
    };
    const std::int64_t& m_nowMs;
    std::map<UINT, CTimer> m_timers;
};

// Holds a writer thread of the frame (its data files' or its study record's), as a disk that
// takes its time: every job posted after the hold waits until Release. Released at the latest
// when it goes, so that no thread is left waiting on it.
class CHeldDisk {
public:
    explicit CHeldDisk(CWriterThread& writer) : m_event(std::make_shared<CEvent>(true, false)) {
        writer.Post([event = m_event] { event->Wait(INFINITE); });
    }
    explicit CHeldDisk(CMainFrame& frame) : CHeldDisk(frame.Writer()) {}
    ~CHeldDisk() { Release(); }
    CHeldDisk(const CHeldDisk&) = delete;
    CHeldDisk& operator=(const CHeldDisk&) = delete;
    void Release() { m_event->Set(); }

private:
    std::shared_ptr<CEvent> m_event;
};

class FrameFixture : public ::testing::Test {
public:
    FrameFixture();
    ~FrameFixture() override;

    // A monitor with number (0-15); the simulated clock starts at the wall clock's time.
    CSimMonitor& AddMonitor(int number = 0);
    // Creates the frame and runs start-up as the application does (enumeration, connect).
    void StartFrame();
    // Lets ms of virtual time pass in steps: the simulator's clock moves, the frame timers
    // whose time has come fire, and every message that falls due is handled.
    void Run(int ms, int stepMs = 20);
    // Runs until condition holds or maxMs of virtual time have passed.
    bool RunUntil(const std::function<bool()>& condition, int maxMs, int stepMs = 20);
    // Handles posted messages until the reader has taken every packet due by now and, while
    // m_bAwaitWrites is set, the frame's data files are written and their outcome shown; once
    // the frame has closed, until the hot-plug events are handled.
    void Pump();
    bool m_bAwaitWrites = true;
    // S/S, then until the result is shown (a measurement takes some 15 virtual seconds).
    bool Measure();
    // Handles messages, without moving virtual time, until condition holds or realMs of real
    // time pass: for what the status thread does on its own real-time poll.
    bool PumpUntil(const std::function<bool()>& condition, int realMs);
    // Start-up until set-up has ended and the monitor is in View.
    void Connect();
    // The commands the monitor received, in order.
    std::vector<int> Commands(std::size_t monitor = 0) {
        return m_backend->Monitor(monitor).Commands();
    }
    // Answers the next modal dialog with handler (IDOK / IDCANCEL); the handler is the test's
    // work, not the program's, to the meter.
    void QueueModal(std::function<int(QDialog&)> handler);
    // Runs a command as the toolbar would, measured as the program's, then handles what
    // comes back from the monitor.
    bool Command(UINT id);
    // The titles of the modal dialogs run so far.
    std::vector<std::string> ModalTitles() const;
    // The data files in the data folder.
    std::vector<std::filesystem::path> DataFiles() const;

    // The application's meter when the test binary has one (the soak), else null.
    CUiBlockMeter* const m_meter = CMeteredApplication::Find();
    std::string m_root;
    std::string m_dataFolder;
    std::string m_logBlock; // the debug-log block, removed at the end
    CVirtualSimClock m_simClock;
    CManualClock m_wallClock;
    CMemoryProfile m_profile;
    CScriptedPrompt m_prompt;
    std::int64_t m_nowMs = 0;
    CVirtualTimers m_timers{m_nowMs};
    CTestApp m_app;
    COscAnalysis m_analysis;
    std::unique_ptr<CSimBackend> m_backend;
    std::unique_ptr<CTraceBackend> m_trace; // what the frame talks to
    std::unique_ptr<CTenvraDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
    // The frame of StartFrame hands packets over and draws as before the packet queue.
    bool m_bUnpaced = false;
    // The study record's file and the lab server the frame of StartFrame copies it to.
    std::string m_studyStore;
    std::string m_labServer;
    std::string Title() const { return m_frame->windowTitle().toStdString(); }
    std::string Pane(int index) const { return m_frame->PaneText(index).toStdString(); }
};
