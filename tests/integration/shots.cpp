// Not a test of behaviour: with TENVRA_SHOTS=DIR set, saves pictures of the main window in
// its live and result layouts for a person to look at, in the style the tests run with and
// in the Fusion style with a dark palette (a dark desktop theme).
#include "frame_fixture.h"

#include <QApplication>
#include <QDir>
#include <QStyle>

#include "common/dark_palette.h"
#include "views/review_window.h"
#include "views/statistics_window.h"

namespace {

using Shots = FrameFixture;

void TakeMainWindow(FrameFixture& f, const QDir& dir, const QString& suffix) {
    CMainFrame& frame = *f.m_frame;
    frame.resize(1000, 620);
    f.Run(3000);
    frame.grab().save(dir.filePath("frame-live" + suffix + ".png"));
    frame.RunCommand(ID_DEV_START);
    f.RunUntil([&] { return frame.DevState() == DEV_STATE_RECORD; }, 20000);
    f.Run(4000);
    frame.grab().save(dir.filePath("frame-record" + suffix + ".png"));
    f.RunUntil([&] { return frame.Layout() == LAYOUT_RESULT; }, 60000);
    f.Pump();
    frame.grab().save(dir.filePath("frame-result" + suffix + ".png"));
    frame.RunCommand(ID_VIEW_STATISTICS);
    if (frame.StatisticsWindow() != nullptr) {
        frame.StatisticsWindow()->grab().save(dir.filePath("statistics" + suffix + ".png"));
    }
    const auto files = f.DataFiles();
    if (!files.empty() && frame.OpenDataFile(files.front().string())) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* review = dynamic_cast<CReviewWindow*>(w)) {
                review->grab().save(dir.filePath("review" + suffix + ".png"));
                review->close();
            }
        }
    }
    frame.resize(400, 200);
    f.Pump();
    frame.grab().save(dir.filePath("frame-small" + suffix + ".png"));
}

TEST_F(Shots, MainWindow) {
    const char* dir = std::getenv("TENVRA_SHOTS");
    if (dir == nullptr) {
        GTEST_SKIP() << "TENVRA_SHOTS not set";
    }
    AddMonitor(0);
    Connect();
    TakeMainWindow(*this, QDir(dir), "");
}

TEST_F(Shots, MainWindowUnderADarkTheme) {
    const char* dir = std::getenv("TENVRA_SHOTS");
    if (dir == nullptr) {
        GTEST_SKIP() << "TENVRA_SHOTS not set";
    }
    const QString style = QApplication::style()->name();
    const QPalette palette = QApplication::palette();
    UseDarkFusion();
    AddMonitor(0);
    Connect();
    TakeMainWindow(*this, QDir(dir), "-dark");
    m_frame.reset();
    QApplication::setStyle(style);
    QApplication::setPalette(palette);
}

} // namespace
