#include "app/tenvra_app.h"

#include <cctype>
#include <cerrno>

#include "app/about_dlg.h"
#include "app/app_backend.h"
#include "app/app_folders.h"
#include "app/app_profile.h"
#include "app/pc_version.h"
#include "data/osc_analysis.h"
#include "data/tenvra_doc.h"
#include "device/packets.h"
#include "device/usb_backend.h"
#include "frame/main_frame.h"
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/prompt.h"

namespace {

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
    IPrompt& prompt = *m_services.prompt;
    CreateProgramFolders(m_services.documentsFolder, prompt);

    std::string tourData;
    if (!m_options.tourDir.empty()) {
        tourData = m_options.tourDir + "/data/";
    }
    CSessionProfile session =
        OpenSessionProfile(SessionKind(m_options), m_services.documentsFolder, tourData);
    m_pProfile = std::move(session.profile);
    m_strDataFolderDefault = session.dataFolderDefault;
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
                                          m_strDataFolderDefault);
    m_pDoc->SetDeviceVersion(m_strMonitorVersion);
    // A run killed while writing may have left a temporary file; nothing else would remove
    // it until the next measurement is saved.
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
    return true;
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
