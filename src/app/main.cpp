// The program's entry point: the options, the application object's start-up, and with
// --tour DIR the scripted tour into DIR.
#include <QApplication>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_icon.h"
#include "app/app_options.h"
#include "app/app_store.h"
#include "app/pc_version.h"
#include "app/study_desk.h"
#include "app/tenvra_app.h"
#include "app/tour.h"
#include "app/version_info.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "platform/stop_signals.h"
#include "platform/wall_clock.h"

namespace {

// Help, version and option errors need no window: handled before the window system is
// asked for (which fails without a display). Options of the toolkit's own (one dash) are
// left for after it has taken them out.
bool AnswerWithoutWindow(int argc, char* argv[], int& status) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool toolkitOptions = std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a.size() > 1 && a[0] == '-' && a[1] != '-' && a != "-h";
    });
    CAppOptions options;
    std::string error;
    if (!ParseAppOptions(args, options, error)) {
        if (toolkitOptions) {
            return false;
        }
        std::fprintf(stderr, "tenvra7bu: %s\n", error.c_str());
        status = 2;
        return true;
    }
    if (options.help) {
        std::fputs(AppOptionsHelp().c_str(), stdout);
    } else if (options.version) {
        std::printf("%s\n", MakePcVersionText(OwnModulePath(), SystemDefaultLangId()).c_str());
    } else {
        return false;
    }
    status = 0;
    return true;
}

// For the benchmarks of whole programs only: TENVRA_BENCH_SIM_SPEED=F runs the simulated
// monitors F times as fast as real ones (so that thousands of measurements fit in a run).
double BenchSimSpeed() {
    const char* env = std::getenv("TENVRA_BENCH_SIM_SPEED");
    const double speed = env != nullptr ? std::atof(env) : 0;
    return speed > 0 ? speed : 1.0;
}

} // namespace

int main(int argc, char* argv[]) {
    // A file-size limit makes a data file's write fail with "File too large", never kill
    // the program with it.
    IgnoreFileSizeSignal();
    if (int status = 0; AnswerWithoutWindow(argc, argv, status)) {
        return status;
    }
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("Tenvra7BU");
    QApplication::setOrganizationName("Vantrel7B");
    QApplication::setWindowIcon(ProgramIcon());

    // Qt has taken its own options (-platform and the like) out by now.
    std::vector<std::string> args;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        args.push_back(arguments[i].toStdString());
    }
    CAppOptions options;
    std::string error;
    if (!ParseAppOptions(args, options, error)) {
        std::fprintf(stderr, "tenvra7bu: %s\n", error.c_str());
        return 2;
    }
    const std::string modulePath = OwnModulePath();
    const std::uint16_t language = SystemDefaultLangId();
    if (options.help) {
        std::fputs(AppOptionsHelp().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", MakePcVersionText(modulePath, language).c_str());
        return 0;
    }
    if (options.study) {
        CQtPrompt prompt;
        // The profile only for where the study record is (--store wins over it).
        const ESessionKind kind = options.Simulate() ? ESessionKind::Simulated : ESessionKind::Real;
        const CSessionProfile session = OpenSessionProfile(kind, DocumentsFolder());
        const CStoreChoice store = ChooseStudyStore(options, *session.profile, kind);
        if (!store.problem.empty()) {
            prompt.MessageBox(store.problem, "Study", MB_OK | MB_ICONEXCLAMATION);
        }
        return RunStudyDesk(store.localPath, store.labServer, DocumentsFolder(), prompt);
    }
    if (!options.tourDir.empty()) {
        const QString dir = QDir(QString::fromStdString(options.tourDir)).absolutePath();
        if (!QDir().mkpath(dir + "/data")) {
            std::fprintf(stderr, "tenvra7bu: cannot create the tour's folder %s/data\n",
                         qPrintable(dir));
            return 1;
        }
        options.tourDir = dir.toStdString();
    }

    CQtPrompt prompt;
    CSystemClock clock;
    CAppServices services;
    services.prompt = &prompt;
    services.clock = &clock;
    services.documentsFolder = DocumentsFolder();
    services.modulePath = modulePath;
    services.systemLanguage = language;
    services.companionFolder = QCoreApplication::applicationDirPath().toStdString();
    services.programPath = modulePath;
    services.simSpeed = BenchSimSpeed();
    services.onMainWindow = [&prompt](QWidget* window) { prompt.SetParent(window); };

    CTenvraApp app(options, services);
    std::unique_ptr<CTour> tour;
    if (!options.tourDir.empty()) {
        tour = std::make_unique<CTour>(app, QString::fromStdString(options.tourDir));
        tour->Start();
    }
    // A logout, a shutdown or Ctrl+C closes the window as File > Exit does, from start-up on.
    CStopSignals stopSignals([&app](int) { app.CloseMainWindow(); });
    if (!app.InitInstance()) {
        return 1;
    }
    return QApplication::exec();
}
