// The main window placed on a small screen and on one at scale 2 (screens_main.cpp): the
// first and the restored rectangle are in reach whatever the profile holds.
#include "frame_fixture.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

using ScreensTest = FrameFixture;

bool InReach(const QRect& window) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(window)) {
            return true;
        }
    }
    return false;
}

TEST_F(ScreensTest, TheWindowIsInReachWhateverTheProfileHolds) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    const struct {
        const char* name;
        int left, top, right, bottom; // as stored
        QPoint at;                    // where the window's frame is afterwards; (-1, -1): any
    } cases[] = {
        {"never saved", 0, 0, 0, 0, QPoint(-1, -1)},
        {"on the small screen", 20, 30, 520, 330, QPoint(20, 30)},
        {"saved at scale 1, back at scale 2", 700, 20, 700 + 1280, 20 + 900, QPoint(640, 0)},
        {"far right and below", 100000, 100000, 100600, 100400, QPoint(-1, -1)},
        {"far left and above", -100000, -100000, -99400, -99600, QPoint(-1, -1)},
        {"wider than any screen", 0, 0, 100000, 400, QPoint(-1, -1)},
        {"the widest the profile holds", INT_MIN, INT_MIN, INT_MAX, INT_MAX, QPoint(-1, -1)},
    };
    for (const auto& c : cases) {
        m_doc->Pref().SaveFrameRect(c.left, c.top, c.right, c.bottom);
        StartFrame();
        m_frame->RestoreWindowRect();
        m_frame->show();
        QCoreApplication::processEvents();
        const QRect window = m_frame->frameGeometry();
        EXPECT_TRUE(InReach(window)) << c.name << ": " << window.x() << "," << window.y() << " "
                                     << window.width() << "x" << window.height();
        if (c.at != QPoint(-1, -1)) {
            EXPECT_EQ(window.topLeft(), c.at) << c.name;
        }
        // The panes keep their places: the window is no smaller than its least size.
        EXPECT_GE(m_frame->width(), 400) << c.name;
        m_frame.reset();
    }
}

} // namespace
