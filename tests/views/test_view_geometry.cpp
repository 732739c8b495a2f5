// The panes' arithmetic without a widget: the numbers the drawing rests on.
#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include "data/osc_analysis.h"
#include "platform/ids.h"
#include "views/backing_image.h"
#include "views/info_layout.h"
#include "views/pane_host.h"
#include "views/pane_keys.h"
#include "views/pane_pens.h"
#include "views/pane_rects.h"
#include "views/result_geometry.h"
#include "views/wave_geometry.h"

TEST(WaveGeometry, ColumnsAndScales) {
    EXPECT_EQ(WaveColumnX(1600, 0, 2000), 0);
    EXPECT_EQ(WaveColumnX(1600, 1000, 2000), 800);
    EXPECT_EQ(WaveColumnX(1600, 1999, 2000), 1599);
    EXPECT_EQ(WaveColumnX(1600, 999, 1000), 1598);
    EXPECT_EQ(WaveColumnX(3, 1999, 2000), 2);
    EXPECT_EQ(WaveColumnX(1600, 5, 0), 0); // no span: nothing divides by it
    EXPECT_EQ(WavePressBase(900), 450);
    EXPECT_EQ(WaveOscBase(900), 750);
    EXPECT_EQ(WavePressBase(1), 0);
    EXPECT_EQ(WaveOscBase(1), 0);
}

TEST(WaveGeometry, ToScreen) {
    struct {
        int count, base, press, osc;
    } cases[] = {
        {0, 450, 450, 450},    {800, 450, 0, 98},    {400, 450, 225, 274},
        {-1, 450, 450, 450},   {1024, 750, -210, 0}, {512, 750, 270, 375},
        {-100, 750, 843, 822}, {2047, 0, 0, 0},      {-2048, 450, 1601, 1349},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " base " << c.base);
        EXPECT_EQ(PressToScreen(c.count, c.base), c.press);
        EXPECT_EQ(OscToScreen(c.count, c.base), c.osc);
    }
}

TEST(WaveGeometry, CacheEntriesAreMarkedAndWidenBack) {
    const std::int16_t samples[] = {0, 1, -1, 2047, -2048, 100};
    for (std::int16_t s : samples) {
        const std::uint16_t e = WaveCacheEntry(s);
        EXPECT_NE(e, 0) << s; // a written column is never taken for an empty one
        EXPECT_EQ(e & 0xF000, 0xF000) << s;
        EXPECT_EQ(WaveCachedSample(e), s) << s;
    }
    EXPECT_EQ(WaveCacheEntry(0), 0xF000);
}

TEST(ResultGeometry, SpanColumnsAndScales) {
    EXPECT_EQ(ResultSpan(0), 4400);
    EXPECT_EQ(ResultSpan(3499), 4400);
    EXPECT_EQ(ResultSpan(3500), 4700);
    EXPECT_EQ(ResultSpan(3999), 4700);
    EXPECT_EQ(ResultColumn(800, 3999, 4400), 727);
    EXPECT_EQ(ResultColumn(800, 3999, 4700), 680);
    EXPECT_EQ(ResultColumn(800, 10, 0), 0);
    EXPECT_EQ(ResultPressHeight(500), 300);
    EXPECT_EQ(ResultOscBase(500), 416);
    EXPECT_EQ(ResultPressY(700, 300), 0);
    EXPECT_EQ(ResultPressY(350, 300), 150);
    EXPECT_EQ(ResultOscY(1024, 416), 0);
    EXPECT_EQ(ResultOscY(-512, 416), 624);
}

TEST(ResultGeometry, TicksEndAtTheTopAndAZeroScaleHasNone) {
    EXPECT_EQ(ResultTickYs(300), (std::vector<int>{300, 225, 150, 75, 0}));
    EXPECT_EQ(ResultTickYs(0), std::vector<int>{}); // would never turn negative
    EXPECT_EQ(ResultTickYs(-5), std::vector<int>{});
    EXPECT_FALSE(ResultTickYs(1).empty());
}

TEST(ResultGeometry, StrokesJoinAndSamplesPastTheEndRepeat) {
    const std::int16_t ramp[] = {0, 1, 2, 3, 4, 5, 6, 7};
    // Four pixels for eight samples: each stroke starts at the previous one's far end.
    const auto strokes = ResultStrokes(ramp, 8, 8, 4);
    ASSERT_EQ(strokes.size(), 3u);
    EXPECT_EQ(strokes[0].x, 0);
    EXPECT_EQ(strokes[0].lo, 0);
    EXPECT_EQ(strokes[0].hi, 2);
    EXPECT_EQ(strokes[1].x, 1);
    EXPECT_EQ(strokes[1].lo, 2);
    EXPECT_EQ(strokes[1].hi, 4);
    EXPECT_EQ(strokes[2].lo, 4);
    EXPECT_EQ(strokes[2].hi, 6);
    // Four samples over a span of eight: the last one fills the rest.
    const auto padded = ResultStrokes(ramp, 4, 8, 4);
    ASSERT_EQ(padded.size(), 3u);
    EXPECT_EQ(padded[2].lo, 3);
    EXPECT_EQ(padded[2].hi, 3);
    // No width, one pixel: nothing to draw, nothing out of bounds.
    EXPECT_TRUE(ResultStrokes(ramp, 8, 8, 0).empty());
    EXPECT_TRUE(ResultStrokes(ramp, 8, 8, 1).empty());
}

TEST(ResultGeometry, EnvelopeStrokesStartWhereTheCurveStarts) {
    std::int16_t env[16];
    std::fill(std::begin(env), std::end(env), ENVELOPE_NONE);
    for (int t = 8; t < 12; ++t) {
        env[t] = static_cast<std::int16_t>(100 + t);
    }
    const auto strokes = ResultEnvelopeStrokes(env, 16, 16, 16, ENVELOPE_NONE);
    // The first stroke sits where the last empty entry left x, one per column after it.
    ASSERT_EQ(strokes.size(), 4u);
    EXPECT_EQ(strokes.front().x, 7);
    EXPECT_EQ(strokes.front().lo, 108);
    EXPECT_EQ(strokes.back().x, 10);
    std::fill(std::begin(env), std::end(env), ENVELOPE_NONE);
    EXPECT_TRUE(ResultEnvelopeStrokes(env, 16, 16, 16, ENVELOPE_NONE).empty());
}

TEST(InfoGeometry, LinePositionsFromTheLargeFont) {
    const CInfoLines l = InfoLinePositions(30);
    EXPECT_EQ(l.pitch, 37);
    const int expected[INFO_LINES] = {8, 45, 82, 119, 156, 183, 207};
    for (int i = 0; i < INFO_LINES; ++i) {
        EXPECT_EQ(l.y[i], expected[i]) << "line " << i;
    }
    EXPECT_EQ(InfoLinePositions(0).y[6], 8);
}

TEST(PaneRects, FixedEdges) {
    const QRect offered(0, 30, 1000, 600); // below a toolbar
    EXPECT_EQ(MainPaneRect(offered), QRect(192, 30, 808, 600));
    EXPECT_EQ(InformationPaneRect(offered), QRect(0, 30, 192, 240));
    EXPECT_EQ(HistoryPaneRect(offered), QRect(0, 270, 192, 360));
    // A window too small for the split: the panes vanish, nothing turns negative.
    EXPECT_EQ(HistoryPaneRect(QRect(0, 30, 150, 200)).height(), 0);
    EXPECT_EQ(MainPaneRect(QRect(0, 0, 150, 200)).width(), 0);
}

namespace {

class CCommandLog : public IPaneCommands {
public:
    void PostCommand(UINT id) override { m_ids.push_back(id); }
    std::vector<UINT> m_ids;
};

} // namespace

TEST(PaneKeys, EveryPaneKeyPostsItsCommand) {
    struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        UINT command;
    } cases[] = {
        {Qt::Key_Return, Qt::NoModifier, ID_DEV_START},
        {Qt::Key_Enter, Qt::KeypadModifier, ID_DEV_START},
        {Qt::Key_Space, Qt::NoModifier, ID_DEV_SWEEP},
        {Qt::Key_S, Qt::ShiftModifier, ID_DEV_SWEEP},
        {Qt::Key_F4, Qt::NoModifier, ID_DEV_SWEEP},
        {Qt::Key_Up, Qt::NoModifier, ID_DEV_UP},
        {Qt::Key_Down, Qt::NoModifier, ID_DEV_DOWN},
        {Qt::Key_B, Qt::NoModifier, ID_DEV_ANIMAL},
        {Qt::Key_2, Qt::KeypadModifier, ID_DEV_ANIMAL},
        {Qt::Key_M, Qt::NoModifier, ID_DEV_MENU},
        {Qt::Key_Minus, Qt::KeypadModifier, ID_DEV_MENU},
        {Qt::Key_2, Qt::NoModifier, 0}, // the digit row is not the numeric pad
        {Qt::Key_Minus, Qt::NoModifier, 0},
        {Qt::Key_A, Qt::NoModifier, 0},
        {Qt::Key_Left, Qt::NoModifier, 0},
        // Held with Ctrl, Alt or Meta a key is the desktop's shortcut, not the panes' key.
        {Qt::Key_S, Qt::ControlModifier, 0},
        {Qt::Key_M, Qt::AltModifier, 0},
        {Qt::Key_Return, Qt::ControlModifier, 0},
        {Qt::Key_Space, Qt::MetaModifier, 0},
        {Qt::Key_2, Qt::KeypadModifier | Qt::AltModifier, 0},
        {Qt::Key_F4, Qt::AltModifier, 0}, // closes the window on many desktops
        {Qt::Key_Up, Qt::ShiftModifier, ID_DEV_UP}, // Shift alone changes nothing
    };
    for (const auto& c : cases) {
        CCommandLog log;
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(PostPaneKey(event, &log), c.command != 0) << c.key;
        EXPECT_EQ(log.m_ids, c.command != 0 ? std::vector<UINT>{c.command} : std::vector<UINT>{})
            << c.key;
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(PostPaneKey(enter, nullptr)); // taken even with nobody to post to
}

TEST(PaneKeys, TheKeysOfEachCommandAreNamedForTheUser) {
    EXPECT_EQ(PaneKeyNames(ID_DEV_START), "Enter");
    EXPECT_EQ(PaneKeyNames(ID_DEV_SWEEP), "Space, S, F4");
    EXPECT_EQ(PaneKeyNames(ID_DEV_UP), "Up arrow");
    EXPECT_EQ(PaneKeyNames(ID_DEV_DOWN), "Down arrow");
    EXPECT_EQ(PaneKeyNames(ID_DEV_ANIMAL), "B, numeric-pad 2");
    EXPECT_EQ(PaneKeyNames(ID_DEV_MENU), "M, numeric-pad minus");
    EXPECT_EQ(PaneKeyNames(ID_SETTING_TIMER), "");
}

TEST(PanePens, StoredColoursAndWidths) {
    EXPECT_EQ(ColorOf(0x00FF0000), QColor(0, 0, 255)); // 0x00BBGGRR
    EXPECT_EQ(ColorOf(0x000080FF), QColor(255, 128, 0));
    EXPECT_EQ(ColorOf(0xAB123456), QColor(0x56, 0x34, 0x12)); // the top byte is no colour
    EXPECT_EQ(TracePen(0, 0).width(), 1);
    EXPECT_EQ(TracePen(0, 1).width(), 2);
    EXPECT_EQ(TracePen(0, -7).width(), 2); // any choice but "1 dot" draws 2 pixels wide
    EXPECT_EQ(TracePen(0, 1000).width(), 2);
}

TEST(PanePens, TracesAreAsWideAsTheirPenEndPointIncluded) {
    const QPoint steep[] = {{5, 2}, {5, 12}};
    const QPoint flat[] = {{2, 5}, {12, 5}};
    for (int widthChoice : {0, 1}) {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        DrawTrace(painter, TracePen(RGB(255, 0, 0), widthChoice), steep, 2);
        DrawTrace(painter, TracePen(RGB(255, 0, 0), widthChoice), flat, 2);
        painter.end();
        const int wide = widthChoice != 0 ? 2 : 1;
        int across = 0; // the steep stroke's pixels in row 8
        int down = 0;   // the flat stroke's pixels in column 9
        for (int i = 0; i < 20; ++i) {
            across += image.pixelColor(i, 8) == QColor(255, 0, 0) ? 1 : 0;
            down += image.pixelColor(9, i) == QColor(255, 0, 0) ? 1 : 0;
        }
        EXPECT_EQ(across, wide) << widthChoice;
        EXPECT_EQ(down, wide) << widthChoice;
        EXPECT_EQ(image.pixelColor(5, 12), QColor(255, 0, 0)); // the last point
        EXPECT_EQ(image.pixelColor(12, 5), QColor(255, 0, 0));
    }
    QImage dot(4, 4, QImage::Format_RGB32);
    dot.fill(Qt::white);
    QPainter painter(&dot);
    const QPoint one[] = {{1, 1}};
    DrawTrace(painter, TracePen(0, 0), one, 1); // a single point still shows
    painter.end();
    EXPECT_EQ(dot.pixelColor(1, 1), QColor(0, 0, 0));
}

TEST(BackingImage, DrawsAtTheScreensDensityInPaneCoordinates) {
    QImage image = MakeBackingImage(QSize(10, 5), 2.0);
    EXPECT_EQ(image.size(), QSize(20, 10));
    EXPECT_TRUE(BackingFits(image, QSize(10, 5), 2.0));
    EXPECT_FALSE(BackingFits(image, QSize(10, 5), 1.0));
    EXPECT_FALSE(BackingFits(image, QSize(11, 5), 2.0));
    EXPECT_FALSE(BackingFits(QImage(), QSize(10, 5), 1.0));
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.fillRect(QRect(9, 4, 1, 1), Qt::black); // the pane's last pixel
    }
    EXPECT_EQ(image.pixelColor(19, 9), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(17, 9), QColor(Qt::white));
    // Copied to a target of the same density, the pixel lands where it was.
    QImage target = MakeBackingImage(QSize(10, 5), 2.0);
    target.fill(Qt::red);
    {
        QPainter painter(&target);
        CopyBacking(painter, image, QRect(8, 3, 2, 2));
    }
    EXPECT_EQ(target.pixelColor(19, 9), QColor(Qt::black));
    EXPECT_EQ(target.pixelColor(16, 6), QColor(Qt::white));
    EXPECT_EQ(target.pixelColor(15, 6), QColor(Qt::red)); // outside the copied part
}
