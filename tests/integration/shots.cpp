// Not a test of behaviour: with TENVRA_SHOTS=DIR set, saves pictures of the main window in
// its live and result layouts for a person to look at.
#include "frame_fixture.h"

#include <QDir>

namespace {

using Shots = FrameFixture;

TEST_F(Shots, MainWindow) {
    const char* dir = std::getenv("TENVRA_SHOTS");
    if (dir == nullptr) {
        GTEST_SKIP() << "TENVRA_SHOTS not set";
    }
    AddMonitor(0);
    Connect();
    m_frame->resize(1000, 620);
    Run(3000);
    m_frame->grab().save(QDir(dir).filePath("frame-live.png"));
    m_frame->RunCommand(ID_DEV_START);
    RunUntil([&] { return m_frame->DevState() == DEV_STATE_RECORD; }, 20000);
    Run(4000);
    m_frame->grab().save(QDir(dir).filePath("frame-record.png"));
    RunUntil([&] { return m_frame->Layout() == LAYOUT_RESULT; }, 60000);
    Pump();
    m_frame->grab().save(QDir(dir).filePath("frame-result.png"));
    m_frame->resize(400, 200);
    Pump();
    m_frame->grab().save(QDir(dir).filePath("frame-small.png"));
}

} // namespace
