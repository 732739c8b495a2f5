// The main window as a window: its size limit, its rectangle, the outside commands, the
// toolbar's enabled states and pictures.
#include "frame_fixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>

#include "frame/window_fit.h"
#include "platform/window_property.h"
#include "views/history_view.h"
#include "views/information_view.h"
#include "views/result_view.h"
#include "views/wave_view.h"

namespace {

using WindowTest = FrameFixture;

TEST_F(WindowTest, TheClientAreaNeverShrinksBelow400By150) {
    StartFrame();
    // Asks for far less than the limit in both directions; the frame has to hold its least size
    // against it.
    m_frame->resize(100, 50);
    // The client area is all below the menu bar: toolbar, panes and status bar.
    EXPECT_GE(m_frame->width(), 400);
    EXPECT_GE(m_frame->height() - m_frame->menuBar()->sizeHint().height(), 150);
    // Exactly 400 must be allowed, which shows that the limit does not lie above that width.
    m_frame->resize(400, 400);
    EXPECT_EQ(m_frame->width(), 400);
}

TEST_F(WindowTest, ThePanesSitAtTheirFixedPlacesInBothLayouts) {
    StartFrame();
    // Lets the layout take effect before positions are read from it.
    QCoreApplication::processEvents();
    // QRect::bottom is the last row inside the rectangle, so one more gives the first row of the
    // client area.
    const int clientTop = m_frame->menuBar()->geometry().bottom() + 1;
    // Positions are taken relative to the frame, since a pane's own position is relative to its
    // parent.
    auto topLeft = [&](QWidget* pane) { return pane->mapTo(m_frame.get(), QPoint(0, 0)); };
    for (UINT layout : {ID_VIEW_RESULT, ID_VIEW_WAVE}) {
        m_frame->RunCommand(layout);
        QWidget* main = layout == ID_VIEW_RESULT ? static_cast<QWidget*>(m_frame->ResultView())
                                                 : m_frame->WaveView();
        EXPECT_TRUE(main->isVisible());
        EXPECT_EQ(topLeft(main).x(), 192);
        EXPECT_EQ(topLeft(m_frame->HistoryView()).y() - clientTop, 270);
        EXPECT_EQ(m_frame->InformationView()->width(), 192);
        // The information pane ends 270 below the menu bar, just where the history pane begins,
        // and its width of 192 is where the main pane starts. A change to one of these numbers has
        // to be made to its neighbour too.
        EXPECT_EQ(topLeft(m_frame->InformationView()).y() + m_frame->InformationView()->height() -
                      clientTop,
                  270);
    }
}

TEST(WindowFit, TheWindowFitsTheAreaOfAScreenThatIsThere) {
    const QSize least(400, 180);
    const QRect small(0, 0, 640, 452);       // a 640 x 480 screen below a panel
    const QRect wide(640, 0, 960, 540);      // a 1920 x 1080 screen at scale 2, to its right
    const QRect below(-200, 452, 1024, 768); // a third, below and reaching left
    const std::vector<QRect> both{small, wide};
    const std::vector<QRect> three{small, wide, below};
    // A box belongs to the screen that holds its centre. The one across two screens runs from 500
    // to 1100 with its centre at 800, so it goes to the wide screen and its left edge moves to
    // 640. A box that touches no screen goes to the first: 600 x 400 far right and below ends in
    // the corner of 640 x 452, at 40, 52. The least size applies unless the screen itself is
    // smaller. Positions of 1LL << 40 do not fit an int, so the fitting must be done before
    // narrowing.
    const struct {
        const char* name;
        CWindowBox box;
        std::vector<QRect> areas;
        QRect fitted;
    } cases[] = {
        {"fits as it is", {20, 30, 500, 300}, both, QRect(20, 30, 500, 300)},
        {"on the second screen", {700, 10, 800, 500}, both, QRect(700, 10, 800, 500)},
        {"the first size on a small screen",
         {0, 0, 1024 + 8, 700 + 30},
         both,
         QRect(0, 0, 640, 452)},
        {"saved at scale 1, back at scale 2", {900, 100, 1280, 800}, both, QRect(640, 0, 960, 540)},
        {"far right and below: the primary",
         {100000, 100000, 600, 400},
         both,
         QRect(40, 52, 600, 400)},
        {"far left and above", {-100000, -100000, 600, 400}, both, QRect(0, 0, 600, 400)},
        {"wider than any screen: the one overlapped most",
         {0, 0, 100000, 300},
         both,
         QRect(640, 0, 960, 300)},
        {"wider than the screen it is on", {10, 10, 5000, 300}, {small}, QRect(0, 10, 640, 300)},
        {"beyond what an int holds",
         {-(1LL << 40), 1LL << 40, 1LL << 40, 1LL << 33},
         both,
         QRect(0, 0, 640, 452)},
        {"across two screens: onto the one with its centre",
         {500, 100, 600, 300},
         both,
         QRect(640, 100, 600, 300)},
        {"centre on no screen, overlapping the third most",
         {-300, 400, 500, 300},
         three,
         QRect(-200, 452, 500, 300)},
        {"smaller than the least size", {10, 10, 100, 50}, both, QRect(10, 10, 400, 180)},
        {"no size at all", {10, 10, 0, -5}, both, QRect(10, 10, 400, 180)},
        {"a screen smaller than the least size",
         {0, 0, 1024, 700},
         {QRect(0, 0, 320, 240)},
         QRect(0, 0, 320, 240)},
        {"no screen", {50, 60, 100, 700}, {}, QRect(0, 0, 400, 700)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitWindowRect(c.box, c.areas, least), c.fitted) << c.name;
    }
}

TEST_F(WindowTest, TheSavedRectangleIsUsedOnAScreenThatExists) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QRect saved;
        QSize size; // of the window's inside afterwards; empty: as before
    } cases[] = {
        {"on the screen", QRect(screen.left() + 10, screen.top() + 20, 600, 400), QSize(600, 400)},
        {"screen gone", QRect(screen.right() + 5000, screen.top() + 20, 600, 400), QSize(600, 400)},
        {"never saved", QRect(0, 0, 0, 0), QSize()},
    };
    for (const Case& c : cases) {
        // QRect::right is left + width - 1, while the saved right and bottom edges lie one past
        // the rectangle. A left of 10 and a width of 600 give 609, saved as 610. For the empty
        // rectangle right is -1, so all four values are saved as 0.
        m_doc->Pref().SaveFrameRect(c.saved.left(), c.saved.top(), c.saved.right() + 1,
                                    c.saved.bottom() + 1);
        StartFrame();
        // The size before restoring, as the case without a saved rectangle has no size of its own
        // to compare with.
        const QSize before = m_frame->size();
        m_frame->RestoreWindowRect();
        if (c.size.isEmpty()) {
            // The first size, cut to the screen (the test screen is smaller than it).
            EXPECT_LE(m_frame->width(), std::min(before.width(), screen.width())) << c.name;
            EXPECT_LE(m_frame->height(), std::min(before.height(), screen.height())) << c.name;
            // The window must not just fit but nearly fill the screen's width; a fallback to some
            // small size would pass the two checks above.
            EXPECT_GT(m_frame->width(), screen.width() * 9 / 10) << c.name;
        } else {
            EXPECT_EQ(m_frame->size(), c.size) << c.name;
        }
        // Holds for the rectangle on a missing screen too: it keeps its size and is moved to where
        // it can be seen.
        EXPECT_TRUE(screen.contains(QRect(m_frame->pos(), m_frame->size()))) << c.name;
        // Each case needs a new frame, since the next one saves its rectangle before a frame is
        // started.
        m_frame.reset();
    }
}

TEST_F(WindowTest, TheRectangleComesBackAsItWasLeft) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    StartFrame();
    m_frame->move(screen.left() + 30, screen.top() + 40);
    m_frame->resize(700, 500);
    // Read back after the move, so the comparison is with where the window really went.
    const QPoint pos = m_frame->pos();
    m_frame->close();
    // The second frame shares only the document with the first, so its rectangle can come from
    // nothing but the saved settings.
    m_frame.reset();
    StartFrame();
    m_frame->RestoreWindowRect();
    EXPECT_EQ(m_frame->pos(), pos);
    EXPECT_EQ(m_frame->size(), QSize(700, 500));
}

TEST_F(WindowTest, OutsideCommandsArriveThroughTheWindowProperty) {
    AddMonitor(0);
    Connect();
    const std::string socket = m_frame->WindowPropertySocket();
    EXPECT_EQ(QueryWindowProperty(socket, "GET"), std::string(kWindowPropertyName) + " 256");
    // OK says that the command was taken, not that it has been carried out, so the change of
    // layout is waited for below.
    EXPECT_EQ(QueryWindowProperty(socket, "COMMAND 32773"), "OK");
    EXPECT_EQ(QueryWindowProperty(socket, "COMMAND 32782"), "ERR"); // S/S is not outside
    ASSERT_TRUE(RunUntil([&] { return m_frame->Layout() == LAYOUT_RESULT; }, 1000));
    EXPECT_EQ(QueryWindowProperty(socket, "COMMAND 32771"), "OK");
    ASSERT_TRUE(RunUntil([&] { return m_frame->Layout() == LAYOUT_WAVE; }, 1000));
    EXPECT_EQ(QueryWindowProperty(socket, "COMMAND 32775"), "OK");
    // The list is checked for being empty first, as back on an empty vector is undefined.
    ASSERT_TRUE(RunUntil(
        [&] { return !ModalTitles().empty() && ModalTitles().back() == "Date&Time"; }, 1000));
}

TEST_F(WindowTest, ToolbarPicturesAreDrawnAtAnyScale) {
    StartFrame();
    for (UINT id :
         {ID_DEV_START, ID_DEV_UP, ID_DEV_DOWN, ID_DEV_MENU, ID_DEV_ANIMAL, ID_DEV_SWEEP}) {
        const QIcon icon = m_frame->Action(id)->icon();
        for (qreal scale : {1.0, 2.0}) {
            const QSize size(qRound(48 * scale), qRound(24 * scale));
            const QImage image = icon.pixmap(size).toImage();
            ASSERT_EQ(image.size(), size);
            // Counts the pixels that are more than half opaque. At scale 1 the picture has 48 * 24
            // = 1152 pixels, so more than 28 and fewer than 576 must be drawn; at scale 2 it has
            // 4608, and the bounds are 115 and 2304.
            int ink = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    ink += qAlpha(image.pixel(x, y)) > 128;
                }
            }
            // Something is drawn, and it stays a picture, not a filled button.
            EXPECT_GT(ink, size.width() * size.height() / 40) << id << " at " << scale;
            EXPECT_LT(ink, size.width() * size.height() / 2) << id << " at " << scale;
        }
    }
}

} // namespace

namespace {

TEST_F(WindowTest, KeysAfterAResultReachTheCommands) {
    CSimMonitor& monitor = AddMonitor(0);
    Connect();
    Run(1000);
    ASSERT_TRUE(Measure());
    Run(1000);
    // Enter where the result left the keyboard: S/S in Result returns to View.
    QWidget* focus =
        QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : m_frame.get();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent to the widget with the focus, or to the frame if there is none. A key the widget
    // ignores is passed on to its parents, which is how it can reach the commands.
    QApplication::sendEvent(focus, &enter);
    ASSERT_TRUE(RunUntil([&] { return m_frame->Layout() == LAYOUT_WAVE; }, 2000));
    // The monitor has to return to its view state as well; a key that changed only the frame's
    // layout would fail here.
    ASSERT_TRUE(RunUntil([&] { return monitor.State() == DEV_STATE_VIEW; }, 2000));
}

} // namespace
