#include "app/tenvra_app.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/about_dlg.h"
#include "app/app_backend.h"
#include "app/app_folders.h"
#include "app/app_profile.h"
#include "app/app_store.h"
#include "app/pc_version.h"
#include "data/osc_analysis.h"
#include "data/tenvra_doc.h"
#include "device/packets.h"
#include "device/usb_backend.h"
#include "frame/main_frame.h"
#include "platform/atomic_file.h"
#include "platform/debug_log.h"
#include "platform/monitor_lock.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "study/study_paths.h"

namespace {

// How often a close asked for by a signal looks again whether the modal dialog has gone.
constexpr int kModalCloseRetryMs = 50;

ESessionKind SessionKind(const CAppOptions& options) {
    if (!options.tourDir.empty()) {
        return ESessionKind::Tour;
    }
    return options.Simulate() ? ESessionKind::Simulated : ESessionKind::Real;
}

} // namespace

CTenvraApp::CTenvraApp(CAppOptions options, CAppServices services)
    : m_options(std::move(options)), m_services(std::move(services)),
      m_strMonitorVersion("-----") {
    m_strPcVersion = MakePcVersionText(m_services.modulePath, m_services.systemLanguage);
}

CTenvraApp::~CTenvraApp() {
    m_pFrame.reset();
    m_pDoc.reset();
}

bool CTenvraApp::InitInstance() {
    m_bStarting = true;
    IPrompt& prompt = *m_services.prompt;
    if (!TakeMonitorLocks()) {
        return false;
    }
    CreateProgramFolders(m_services.documentsFolder, prompt);

    std::string tourData;
    if (!m_options.tourDir.empty()) {
        tourData = m_options.tourDir + "/data/";
    }
    CSessionProfile session =
        OpenSessionProfile(SessionKind(m_options), m_services.documentsFolder, tourData);
    m_pProfile = std::move(session.profile);
    const int sectionNo = SessionSectionNo(m_options.device);
    m_strDataFolderDefault = SectionDataFolderDefault(session.dataFolderDefault, sectionNo);
    if (!session.openProblem.empty()) {
        prompt.MessageBox(session.openProblem, kProfileProblemTitle, MB_OK | MB_ICONINFORMATION);
    }

    if (m_services.backend != nullptr) {
        m_pBackend = m_services.backend;
    } else {
        std::optional<std::uint16_t> vendorId;
        if (!m_options.Simulate()) {
            vendorId = ChooseUsbVendor(m_options, *m_pProfile, prompt);
        }
        m_pOwnBackend = MakeUsbBackend(m_options, vendorId, prompt, m_services.simSpeed);
        m_pBackend = m_pOwnBackend.get();
    }

    m_pDoc = std::make_unique<CTenvraDoc>(*m_pProfile, *m_services.clock, prompt,
                                          m_strDataFolderDefault, sectionNo);
    m_pDoc->SetDeviceVersion(m_strMonitorVersion);
    // A run killed while writing may have left a temporary file; nothing else removes it
    // (a write never reads the whole folder).
    RemoveStaleTemporaryFiles(m_pDoc->Pref().GetDataFolder());
    m_pAnalysis = std::make_unique<COscAnalysis>();

    CFrameContext context;
    context.doc = m_pDoc.get();
    context.backend = m_pBackend;
    context.prompt = &prompt;
    context.clock = m_services.clock;
    context.analysis = m_pAnalysis.get();
    context.app = this;
    context.timers = m_services.timers;
    context.captionSuffix = m_options.Simulate() ? kSimulatedCaptionSuffix : "";
    context.propertyFolder = m_services.propertyFolder;
    context.locks = m_pLocks.get();
    context.boundDevId = m_options.BoundDevIndex();
    const CStoreChoice store = ChooseStudyStore(m_options, *m_pProfile, SessionKind(m_options));
    if (!store.problem.empty()) {
        prompt.MessageBox(store.problem, "Tenvra7BU", MB_OK | MB_ICONEXCLAMATION);
    }
    context.studyStore = !m_services.studyStore.empty() ? m_services.studyStore : store.localPath;
    context.labServer = store.labServer;
    // For the benchmarks' comparison of whole programs only: the hand-over and drawing of
    // before the packet queue.
    context.unpaced = std::getenv("TENVRA_BENCH_UNPACED") != nullptr;
    m_pFrame = std::make_unique<CMainFrame>(context);
    if (m_services.onMainWindow) {
        m_services.onMainWindow(m_pFrame.get());
    }
    m_pFrame->RestoreWindowRect();

    if (!m_pFrame->SetWindowProperty(kWindowPropertyUnopened)) {
        // The property knows better than errno what is wrong with a runtime folder that is
        // not private; errno alone would only say "Permission denied".
        const int error = errno;
        const std::string& problem = m_pFrame->WindowPropertyProblem();
        if (problem.empty()) {
            ShowSystemError(prompt, error, "Error : SetProp()");
        } else {
            std::string text = problem;
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            prompt.MessageBox(text, "Error : SetProp()", MB_ICONINFORMATION);
        }
    }
    m_pFrame->show();
    m_pFrame->SendMessage(WM_ENUM_DEVICE, 0, 0);
    m_pFrame->SendMessage(WM_START_CONNECT, 0, 0);

    if (!m_services.companionFolder.empty()) {
        StartDetached(m_services.companionFolder, kCompanionProgram);
    }
    m_pFrame->raise();
    m_pFrame->activateWindow();
    m_bStarting = false;
    if (m_bCloseWhenShown) {
        QTimer::singleShot(0, m_pFrame.get(), [this] { CloseMainWindow(); });
    }
    return true;
}

void CTenvraApp::CloseMainWindow() {
    if (m_pFrame == nullptr || m_bStarting) {
        m_bCloseWhenShown = true; // asked for during start-up: once it has ended
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // A dialog open then is cancelled first (a question answered as with Escape); the
        // window closes once the dialog's caller has gone on.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->done(QDialog::Rejected);
        } else {
            modal->close();
        }
        QTimer::singleShot(kModalCloseRetryMs, m_pFrame.get(), [this] { CloseMainWindow(); });
        return;
    }
    m_pFrame->close();
}

bool CTenvraApp::TakeMonitorLocks() {
    // A tour's monitor and profile are its own; every other session guards its monitors.
    if (!m_options.tourDir.empty()) {
        return true;
    }
    m_pLocks = std::make_unique<CMonitorLocks>(m_services.lockFolder, m_options.Simulate());
    const int devIndex = m_options.BoundDevIndex();
    if (m_options.Bound()) {
        // Taken before the settings, so that a second copy for the monitor is told so.
        switch (m_pLocks->Acquire(EMonitorLock::Binding, devIndex)) {
        case ELockResult::HeldElsewhere: {
            // Two copies for one monitor would share its settings section and fight over it.
            char text[160];
            std::snprintf(text, sizeof text, kMonitorTakenFormat, m_options.device);
            return RefuseStart(text);
        }
        case ELockResult::NoLockFile:
            CDebugLog::Write('N', 'P', "No monitor lock: %s", m_pLocks->Problem().c_str());
            break;
        case ELockResult::Taken:
            break;
        }
    }
    // Copies without a number have always shared section 1 and run side by side; a copy
    // bound to monitor 1 keeps its settings and data folder there too, so it runs alone.
    const int sectionIndex = SessionSectionNo(m_options.device) - 1;
    const ELockMode mode = m_options.Bound() ? ELockMode::Exclusive : ELockMode::Shared;
    switch (m_pLocks->Acquire(EMonitorLock::Settings, sectionIndex, mode)) {
    case ELockResult::HeldElsewhere:
        return RefuseStart(m_options.Bound() ? kSectionOneUnboundText : kSectionOneBoundText);
    case ELockResult::NoLockFile:
        CDebugLog::Write('N', 'P', "No settings lock: %s", m_pLocks->Problem().c_str());
        break;
    case ELockResult::Taken:
        break;
    }
    if (m_options.Bound()) {
        // The link too, so that no unbound copy takes the monitor from under us; a copy that
        // holds it now is waited for by the connection cycle.
        m_pLocks->Acquire(EMonitorLock::Link, devIndex);
    }
    return true;
}

bool CTenvraApp::RefuseStart(const std::string& text) {
    m_strStartProblem = text;
    CDebugLog::Write('N', 'P', "Not started: %s", text.c_str());
    // Said on the terminal at once, before the box waits for the user.
    std::fprintf(stderr, "tenvra7bu: %s\n", text.c_str());
    m_services.prompt->MessageBox(text, kProfileProblemTitle, MB_OK | MB_ICONEXCLAMATION);
    m_pLocks.reset();
    return false;
}

bool CTenvraApp::StartMonitorCopy(int devIndex) {
    const std::string& path = m_services.programPath;
    const std::size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos || devIndex < 0 ||
        devIndex >= MONITOR_LOCK_NUMBERS) {
        return false;
    }
    return StartDetached(path.substr(0, slash + 1), path.substr(slash + 1),
                         BoundCopyArguments(m_options, devIndex + 1));
}

void CTenvraApp::SetMonitorVersionText(const std::string& text) {
    m_strMonitorVersion = text;
    // The document chooses the animal packet layout by the same text.
    if (m_pDoc) {
        m_pDoc->SetDeviceVersion(text);
    }
}

void CTenvraApp::ShowAbout() {
    CAboutDlg dlg(m_strPcVersion, m_strMonitorVersion, m_pFrame.get(), m_services.modulePath,
                  m_services.systemLanguage);
    m_services.prompt->RunModal(dlg);
}

int CTenvraApp::ExtendedAnimalNumber() const {
    return IsLongAnimalLayout(m_strMonitorVersion) ? 1 : 0;
}
