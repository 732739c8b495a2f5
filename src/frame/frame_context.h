#pragma once
// What the application hands the main frame: the services it stands on, the one document
// and analysis, and the application's own texts, through a narrow interface so that the
// frame never reaches up for the application object.
#include <string>

class CMonitorLocks;
class COscAnalysis;
class CTenvraDoc;
class IPrompt;
class ITimerService;
class IUsbBackend;
class IWallClock;

class IFrameApp {
public:
    virtual ~IFrameApp() = default;
    // "Tenvra7BU" + the program's ProductVersion; "Undefined" when there is none. Sent to
    // the monitor at every connection.
    virtual std::string PcVersionText() const = 0;
    // The monitor's firmware version text, "-----" before any monitor answered.
    virtual std::string MonitorVersionText() const = 0;
    virtual void SetMonitorVersionText(const std::string& text) = 0;
    // Command 57664: the About box.
    virtual void ShowAbout() = 0;
    // "Open another monitor...": starts a new copy of the program bound to the monitor with
    // index devIndex (0..15). False when it could not be started.
    virtual bool StartMonitorCopy(int devIndex) = 0;
};

struct CFrameContext {
    CTenvraDoc* doc = nullptr;
    IUsbBackend* backend = nullptr;
    IPrompt* prompt = nullptr;
    const IWallClock* clock = nullptr;
    COscAnalysis* analysis = nullptr; // lives for the whole run; the result pane runs it
    IFrameApp* app = nullptr;
    // null: the frame runs its own Qt timers. Otherwise the owner (a test) routes every
    // expiry of these timers to CMainFrame::OnTimer.
    ITimerService* timers = nullptr;
    // Appended to every caption, e.g. " [simulated]".
    std::string captionSuffix;
    // Folder of the window-property socket; "" = the user's private runtime folder.
    std::string propertyFolder;
    // Which copy uses which monitor; null = monitors are not guarded (a tour's own ones).
    CMonitorLocks* locks = nullptr;
    // The monitor (index 0..15) this copy is bound to; -1 = any attached one.
    int boundDevId = -1;
    // The study record's store file, its outbox beside it; "" = no study record is kept.
    std::string studyStore;
    // The lab server the study record's rows are copied to; "" = none.
    std::string labServer;
    // The way before the packet queue and paced drawing: every packet handed over on its
    // own, the reader waiting for the frame, the wave pane drawing and repainting each
    // packet as it comes. Kept for the benchmarks' side-by-side comparison only.
    bool unpaced = false;
    // The way before for a result's outcome: each status-pane text repainted at once (which
    // paints all that waits in the window inside the handler) and a history append painting
    // the whole pane. Kept for the benchmarks' side-by-side comparison only.
    bool repaintAtOnce = false;
};
