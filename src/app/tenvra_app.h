#pragma once
// CTenvraApp, the application object: it holds the PC version text and the monitor's
// version text, and at start-up creates the program's folders, opens the session's profile
// and USB backend, creates the document (and sweeps its data folder of temporary files that
// killed writers left), the analysis and the main frame with its panes,
// marks the main window for other programs, starts the search for a monitor and the
// companion program.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/app_options.h"
#include "frame/frame_context.h"

class CMainFrame;
class CMonitorLocks;
class COscAnalysis;
class CTenvraDoc;
class IProfile;
class IPrompt;
class ITimerService;
class IUsbBackend;
class IWallClock;
class QWidget;

constexpr const char* kCompanionProgram = "TenvraViewCtrl";
constexpr const char* kSimulatedCaptionSuffix = " [simulated]";
constexpr const char* kMonitorTakenFormat =
    "Monitor %d already has a Tenvra7BU window of its own.\n"
    "Use that window, or start this copy for another monitor.";
// Copies started without a monitor number keep their settings in section 1, monitor 1's.
// Told to a copy for monitor 1 while one without a number runs:
constexpr const char* kSectionOneUnboundText =
    "Monitor 1's settings are in use by a Tenvra7BU window started without a monitor number.\n"
    "Use that window for monitor 1, or close it and start this copy again.";
// Told to a copy without a number while monitor 1 has a copy of its own:
constexpr const char* kSectionOneBoundText =
    "Monitor 1 has a Tenvra7BU window of its own, whose settings a copy started without a "
    "monitor number would share.\n"
    "Use that window, or start this copy for another monitor.";

// What the application stands on. main() hands it the real services; tests their doubles.
struct CAppServices {
    IPrompt* prompt = nullptr;
    const IWallClock* clock = nullptr;
    // null: the frame's own Qt timers.
    ITimerService* timers = nullptr;
    // The documents folder with its trailing "/".
    std::string documentsFolder;
    // The file whose version block gives the PC version text, and the system's language.
    std::string modulePath;
    std::uint16_t systemLanguage = 0;
    // The window-property socket's folder; "" = the user's private runtime folder.
    std::string propertyFolder;
    // The companion program's folder; "" starts none.
    std::string companionFolder;
    // This program's own file, started for another monitor; "" = none can be started.
    std::string programPath;
    // The folder of the monitor locks; "" = the user's private runtime folder.
    std::string lockFolder;
    // A backend to use instead of the one the options choose (tests).
    IUsbBackend* backend = nullptr;
    // The study record's store file; "" = the session's own (the user's data home; a
    // simulated session's file of its own; a tour's folder).
    std::string studyStore;
    // The simulated monitors' pace (1.0 = a real monitor's).
    double simSpeed = 1.0;
    // Called once the main window exists, so that boxes from then on are owned by it.
    std::function<void(QWidget*)> onMainWindow;
};

class CTenvraApp : public IFrameApp {
public:
    // Reads the program's version block for the PC version text.
    CTenvraApp(CAppOptions options, CAppServices services);
    ~CTenvraApp() override;
    CTenvraApp(const CTenvraApp&) = delete;
    CTenvraApp& operator=(const CTenvraApp&) = delete;

    // The start-up sequence. False when the program cannot run.
    bool InitInstance();

    // ---- IFrameApp ----
    std::string PcVersionText() const override { return m_strPcVersion; }
    std::string MonitorVersionText() const override { return m_strMonitorVersion; }
    void SetMonitorVersionText(const std::string& text) override;
    void ShowAbout() override;
    bool StartMonitorCopy(int devIndex) override;

    // 1 when the monitor keeps 8-character animal numbers (its version text ends in a digit
    // 2 to 8), else 0.
    int ExtendedAnimalNumber() const;
    const std::string& DocumentsFolder() const { return m_services.documentsFolder; }
    const CAppOptions& Options() const { return m_options; }
    // The folder data files go to when the profile names none.
    const std::string& DataFolderDefault() const { return m_strDataFolderDefault; }
    // Why InitInstance refused to start ("" when it did not); also written to stderr.
    const std::string& StartProblem() const { return m_strStartProblem; }

    CMainFrame* Frame() const { return m_pFrame.get(); }
    // SIGTERM, SIGHUP or SIGINT: the main window closes as File > Exit closes it; a modal
    // dialog open then is cancelled first (its caller goes on and must find the window still
    // there). Asked for before the window exists, it closes as soon as start-up has ended.
    void CloseMainWindow();
    CTenvraDoc* Doc() const { return m_pDoc.get(); }

private:
    // With --device N: the monitor's binding lock, then its section's settings lock and its
    // link lock; without, section 1's settings lock shared with the other copies without a
    // number. False when another copy has a lock this one needs, after telling the user.
    // Makes the session's locks in any case.
    bool TakeMonitorLocks();
    // Says why this copy does not start: the debug log, stderr, a box. Always false.
    bool RefuseStart(const std::string& text);

    CAppOptions m_options;
    CAppServices m_services;
    std::string m_strPcVersion = "Undefined";
    std::string m_strMonitorVersion;
    std::string m_strDataFolderDefault;
    std::string m_strStartProblem;

    // Destroyed in reverse: the frame first (it stops the link threads and closes the
    // monitor), then the document, the analysis, the backend, the profile and, last, the
    // monitor locks, let go of once nothing of this copy uses the monitor or its section.
    std::unique_ptr<CMonitorLocks> m_pLocks;
    std::unique_ptr<IProfile> m_pProfile;
    std::unique_ptr<IUsbBackend> m_pOwnBackend;
    IUsbBackend* m_pBackend = nullptr;
    std::unique_ptr<COscAnalysis> m_pAnalysis;
    std::unique_ptr<CTenvraDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pFrame;
    bool m_bStarting = false;       // inside InitInstance
    bool m_bCloseWhenShown = false; // a stop signal came during start-up
};
