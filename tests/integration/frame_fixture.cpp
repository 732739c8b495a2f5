/*
 * Drives a main frame from the test's own thread by alternating two moves: Run advances the
 * virtual clocks by one small step, and Pump handles Qt events until the frame's reader, request
 * and writer threads have nothing left to deliver. RunUntil, Connect, Command and Measure are
 * built on that pair, so a test sees a settled frame after each, unless Pump's real-time bound ran
 * out. The frame works on raw pointers to objects the fixture owns, which fixes the order of
 * construction and teardown. PumpUntil stands apart: it waits in real time and leaves the virtual
 * clocks alone.
 */
#include "frame_fixture.h"

#include <QApplication>
#include <chrono>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "platform/debug_log.h"

namespace {

constexpr std::int64_t kWallStart = 1798790400; // 2027-01-01 00:00 UTC

} // namespace

FrameFixture::FrameFixture() : m_wallClock(kWallStart) {
    // mkdtemp writes the final name over the X's, so it needs a writable string; the "/" added
    // later lets paths be formed by plain concatenation.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tenvra-frame-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        ADD_FAILURE() << "no temporary folder";
    }
    m_root = tmpl + "/";
    m_dataFolder = m_root + "data/";
    std::filesystem::create_directory(m_dataFolder);
    CDebugLog::Close();
    // The process id keeps test binaries running side by side from sharing one block.
    m_logBlock = "/NX7B-frame-test-" + std::to_string(getpid());
    CDebugLog::SetChannel(m_logBlock, m_root + "no-listener");
    m_backend = std::make_unique<CSimBackend>(m_simClock);
    m_trace = std::make_unique<CTraceBackend>(*m_backend);
    m_doc = std::make_unique<CTenvraDoc>(m_profile, m_wallClock, m_prompt, m_root);
    m_doc->Pref().SetDataFolder(m_dataFolder);
    if (m_meter != nullptr) {
        m_meter->Reset();
        // The probe looks at m_frame at each call, because the frame does not exist until
        // StartFrame.
        m_meter->SetLinkProbe([this] { return m_frame != nullptr && m_frame->HasDevice(); });
    }
}

FrameFixture::~FrameFixture() {
    // Users go before what they use: the frame holds raw pointers to the document and the trace,
    // and the trace refers to the backend.
    m_frame.reset();
    if (m_meter != nullptr) {
        // The probe captures this, and the meter belongs to the application, which outlives the
        // fixture.
        m_meter->SetLinkProbe(nullptr);
    }
    m_doc.reset();
    m_trace.reset();
    m_backend.reset();
    CDebugLog::Close();
    shm_unlink(m_logBlock.c_str());
    // With an error code remove_all reports a failure instead of throwing, which in a destructor
    // would end the run.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

CSimMonitor& FrameFixture::AddMonitor(int number) {
    CSimMonitorConfig config;
    config.deviceNumber = number;
    // A fixed seed per monitor makes runs repeatable yet keeps monitors apart: number 0 gets 7,
    // number 3 gets 10.
    config.seed = 7 + static_cast<std::uint64_t>(number);
    config.clockStart = kWallStart;
    return m_backend->AddMonitor(config);
}

// The context is filled here once, so m_bUnpaced, m_studyStore and m_labServer must be set before
// this call.
void FrameFixture::StartFrame() {
    CFrameContext context;
    context.doc = m_doc.get();
    context.backend = m_trace.get();
    context.prompt = &m_prompt;
    context.clock = &m_wallClock;
    context.analysis = &m_analysis;
    context.app = &m_app;
    context.timers = &m_timers;
    context.propertyFolder = m_root;
    context.unpaced = m_bUnpaced;
    context.studyStore = m_studyStore;
    context.labServer = m_labServer;
    m_frame = std::make_unique<CMainFrame>(context);
    m_frame->SetWindowProperty(kWindowPropertyUnopened);
    m_frame->show();
    m_frame->SendMessage(WM_ENUM_DEVICE, 0, 0);
    m_frame->SendMessage(WM_START_CONNECT, 0, 0);
    Pump();
}

bool FrameReadPending(CSimBackend& backend, const CMainFrame& frame) {
    if (!frame.HasDevice() || frame.HoldsReader()) {
        return false;
    }
    for (std::size_t i = 0; i < backend.MonitorCount(); ++i) {
        CSimMonitor& m = backend.Monitor(i);
        // An empty queue alone is not enough: the reader may still be working on a packet it has
        // taken, so it must also be back waiting in a read.
        if (m.DeviceNumber() == frame.CurrentDeviceId() && m.IsPresent() &&
            (m.QueuedPackets() != 0 || m.WaitingReads() == 0)) {
            return true;
        }
    }
    return false;
}

bool FrameRequestPending(CSimBackend& backend, const CMainFrame& frame) {
    if (!frame.RequestsWorking()) {
        return false;
    }
    // A request the monitor holds on purpose waits for the test, not for the pump.
    for (std::size_t i = 0; i < backend.MonitorCount(); ++i) {
        // A control held by any monitor ends the wait, not just one held by the monitor in use.
        if (backend.Monitor(i).HeldControls() > 0) {
            return false;
        }
    }
    return true;
}

void FrameFixture::Pump() {
    // Bounded in real time: a reader held on purpose (an animal packet kept while its
    // dialog is open) never parks, and the bound keeps such a case from hanging.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Leaves on quiet or on the time bound; running into the bound fails no test by itself, so
    // callers check the state they need.
    for (;;) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // A closed frame has stopped its threads and handles no more messages: the outcomes
        // of the requests its stop dropped, its reader's absence and a writer it let go of
        // have nobody left to wait for them.
        const bool open = m_frame != nullptr && !m_frame->IsClosed();
        const bool quiet = m_backend->PendingHotplug() == 0 &&
                           (!open || (!FrameReadPending(*m_backend, *m_frame) &&
                                      !FrameRequestPending(*m_backend, *m_frame))) &&
                           (!open || !m_bAwaitWrites || m_frame->WritesOutstanding() == 0);
        const bool late = std::chrono::steady_clock::now() > limit;
        if (quiet || late) {
            // A thread may have posted its last message between the event pass above and the quiet
            // check, so the queue is emptied once more.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            // A result handled just now has queued its data file: that is waited for too.
            if (late || !open || m_frame->IsClosed() || !m_bAwaitWrites ||
                m_frame->WritesOutstanding() == 0) {
                return;
            }
        }
        std::this_thread::yield();
    }
}

// Goes by id order, not by expiry, and hands out one expiry per call. The next expiry counts from
// the last one, not from now, so lateness doesn't add up: a 50 ms timer under 20 ms steps fires at
// 60, then at 100. An id of 0 would read as "none due".
UINT CVirtualTimers::TakeDue() {
    for (auto& [id, timer] : m_timers) {
        if (m_nowMs >= timer.due) {
            timer.due += timer.period;
            return id;
        }
    }
    return 0;
}

void FrameFixture::Run(int ms, int stepMs) {
    // Time moves in whole steps: 50 ms in steps of 20 runs three steps, 60 ms.
    for (int done = 0; done < ms; done += stepMs) {
        m_simClock.AdvanceMs(stepMs);
        m_nowMs += stepMs;
        // The wall clock moves only when the count lands on a full second, so stepMs should divide
        // 1000; at 20 that is every 50th step.
        if (m_nowMs % 1000 == 0) {
            m_wallClock.Advance(1);
        }
        // Packets due at this step reach the frame before its timers fire.
        Pump();
        for (UINT id = m_timers.TakeDue(); id != 0 && m_frame != nullptr; id = m_timers.TakeDue()) {
            {
                // The scope closes before Pump, so the meter does not charge the pump's waiting to
                // the timer.
                CUiBlockMeter::CScope program(m_meter, CUiBlockMeter::EKind::Program,
                                              [id] { return "timer " + std::to_string(id); });
                m_frame->OnTimer(id);
            }
            Pump();
        }
    }
}

bool FrameFixture::RunUntil(const std::function<bool()>& condition, int maxMs, int stepMs) {
    // The condition is tested before each step, so one that already holds costs no virtual time.
    for (int done = 0; done < maxMs && !condition(); done += stepMs) {
        Run(stepMs, stepMs);
    }
    return condition();
}

// A failed ASSERT_TRUE returns from this function only; the calling test runs on unless it checks
// for the failure.
void FrameFixture::Connect() {
    StartFrame();
    // Until the set-up has ended (its last step starts the tick).
    ASSERT_TRUE(RunUntil(
        [this] { return m_frame->IsConnected() && m_timers.IsTimerSet(TIMER_TICK); }, 5000));
    Pump();
}

// The order is whatever the directory iterator gives, so a test must not rely on it.
std::vector<std::filesystem::path> FrameFixture::DataFiles() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(m_dataFolder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    return files;
}

std::vector<std::string> FrameFixture::ModalTitles() const {
    std::vector<std::string> titles;
    for (const CPromptAsk& ask : m_prompt.Asks()) {
        if (ask.kind == CPromptAsk::Modal) {
            titles.push_back(ask.text);
        }
    }
    return titles;
}

void FrameFixture::QueueModal(std::function<int(QDialog&)> handler) {
    // The handler runs later, inside the program's own call that opens the dialog; the scope marks
    // that stretch as the test's.
    m_prompt.QueueModal([this, handler = std::move(handler)](QDialog& dialog) {
        CUiBlockMeter::CScope test(m_meter, CUiBlockMeter::EKind::Test);
        return handler(dialog);
    });
}

bool FrameFixture::Command(UINT id) {
    bool handled = false;
    {
        CUiBlockMeter::CScope program(m_meter, CUiBlockMeter::EKind::Program,
                                      [id] { return "command " + std::to_string(id); });
        handled = m_frame->RunCommand(id);
    }
    // The command's requests run on the request thread: their outcomes are handled before
    // the test looks.
    Pump();
    return handled;
}

bool FrameFixture::Measure() {
    Command(ID_DEV_START);
    // The condition is looked at first, so the layout must have left LAYOUT_RESULT once Command
    // returns for a second measurement to be awaited.
    return RunUntil([this] { return m_frame->Layout() == LAYOUT_RESULT; }, 60000);
}

bool FrameFixture::PumpUntil(const std::function<bool()>& condition, int realMs) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!condition() && std::chrono::steady_clock::now() < limit) {
        // The 10 ms cap on one pass lets the condition and the limit be checked regularly even
        // under a steady flow of events.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}
