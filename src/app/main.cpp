// The program's entry point. Until the frame exists this shows a bare main window; with
// --tour DIR it saves a picture of it into DIR and quits.
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/app_icon.h"
#include "app/app_options.h"
#include "app/pc_version.h"
#include "app/version_info.h"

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

} // namespace

int main(int argc, char* argv[]) {
    if (int status = 0; AnswerWithoutWindow(argc, argv, status)) {
        return status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tenvra7BU");
    QApplication::setOrganizationName("Vantrel7B");

    QApplication::setWindowIcon(ProgramIcon());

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
    if (options.help) {
        std::fputs(AppOptionsHelp().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", MakePcVersionText(OwnModulePath(), SystemDefaultLangId()).c_str());
        return 0;
    }

    QMainWindow window;
    window.setWindowTitle(options.Simulate() ? "Tenvra7BU [simulated]" : "Tenvra7BU");
    window.resize(1024, 700);
    window.show();

    if (!options.tourDir.empty()) {
        const QString dir = QString::fromStdString(options.tourDir);
        QTimer::singleShot(200, [&] {
            if (!QDir().mkpath(dir)) {
                std::fprintf(stderr, "tenvra7bu: cannot create %s\n", qPrintable(dir));
                QApplication::exit(1);
                return;
            }
            const QString file = QDir(dir).filePath("01-main-window.png");
            if (!window.grab().save(file)) {
                std::fprintf(stderr, "tenvra7bu: cannot write %s\n", qPrintable(file));
                QApplication::exit(1);
                return;
            }
            std::printf("%s\n", qPrintable(file));
            QApplication::exit(0);
        });
    }
    return QApplication::exec();
}
