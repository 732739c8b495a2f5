// The program's entry point. Until the frame exists this shows a bare main window; with
// --tour DIR it saves a picture of it into DIR and quits.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tenvra7BU");
    QApplication::setOrganizationName("Vantrel7B");

    QCommandLineParser parser;
    parser.setApplicationDescription("Terminal program for the NX-7B blood-pressure monitor");
    parser.addHelpOption();
    QCommandLineOption simulate("simulate", "Run on a simulated monitor.");
    QCommandLineOption tour("tour", "Take a scripted tour and save pictures into DIR.", "DIR");
    parser.addOption(simulate);
    parser.addOption(tour);
    parser.process(app);

    QMainWindow window;
    window.setWindowTitle(parser.isSet(simulate) ? "Tenvra7BU - simulated monitor" : "Tenvra7BU");
    window.resize(1024, 700);
    window.show();

    if (parser.isSet(tour)) {
        const QString dir = parser.value(tour);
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
