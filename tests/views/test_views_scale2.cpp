// The traces on a high-density screen (scale 2) are drawn at its device pixels: a gentle
// slope climbs one device pixel at a time, not in steps of two (one pane pixel).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <vector>

#include "data/osc_analysis.h"
#include "history_append_check.h"
#include "views/result_view.h"
#include "views/wave_view.h"
#include "views_fixture.h"

namespace {

const QColor kPress(128, 128, 128); // the default pressure colour

// The topmost pixel of colour c in each column from..to of image (-1 where none).
std::vector<int> TopEdge(const QImage& image, QColor c, int from, int to) {
    std::vector<int> top;
    for (int x = from; x < to; ++x) {
        int y = 0;
        while (y < image.height() && image.pixelColor(x, y) != c) {
            ++y;
        }
        top.push_back(y < image.height() ? y : -1);
    }
    return top;
}

// The largest rise or fall of the edge between neighbouring columns, and whether it ever
// stands on an odd device row (a trace at pane pixels only ever starts on even ones).
void Steps(const std::vector<int>& top, int& largest, bool& oddRows) {
    largest = 0;
    oddRows = false;
    for (std::size_t i = 0; i < top.size(); ++i) {
        ASSERT_GE(top[i], 0) << "no trace at column " << i;
        oddRows = oddRows || top[i] % 2 == 1;
        if (i > 0) {
            largest = std::max(largest, std::abs(top[i] - top[i - 1]));
        }
    }
}

using Scale2 = ViewsFixture;

TEST_F(Scale2, TheWaveTraceIsDrawnAtDevicePixels) {
    CWaveView view(*m_doc, nullptr);
    view.resize(400, 300);
    ASSERT_EQ(view.devicePixelRatioF(), 2.0);
    // A pressure ramp: about 0.9 device pixels up per device column.
    auto ramp = [](int s) { return 100 + s / 2; };
    for (int pos = 0; pos < 1400; pos += LIVE_MAX_PAIRS) {
        Feed(pos, LIVE_MAX_PAIRS, ramp, [](int) { return 0; }, pos == 0);
        view.OnNewData();
    }
    const QImage& image = view.Image();
    ASSERT_EQ(image.size(), QSize(800, 600));
    int largest = 0;
    bool oddRows = false;
    Steps(TopEdge(image, kPress, 40, 540), largest, oddRows);
    EXPECT_LE(largest, 1);
    EXPECT_TRUE(oddRows);
    // The full repaint from the caches draws at device pixels too.
    view.Redraw();
    Steps(TopEdge(view.Image(), kPress, 40, 540), largest, oddRows);
    EXPECT_LE(largest, 1);
    EXPECT_TRUE(oddRows);
}

TEST_F(Scale2, TheResultTracesAreDrawnAtDevicePixels) {
    // A recording whose pressure falls steadily from 700 counts to 0.
    for (int pos = 0; pos < RING_SIZE; pos += LIVE_MAX_PAIRS) {
        Feed(
            pos, std::min(LIVE_MAX_PAIRS, RING_SIZE - pos),
            [](int s) { return 700 - s * 700 / RING_SIZE; }, [](int) { return 0; }, pos == 0);
    }
    TakeResult(GoodResult());
    COscAnalysis analysis;
    CResultView view(*m_doc, analysis, nullptr, nullptr);
    view.resize(400, 300);
    view.Analyze();
    ASSERT_EQ(view.devicePixelRatioF(), 2.0);
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(800, 600));
    int largest = 0;
    bool oddRows = false;
    // 4000 samples over 4700 of width: the trace covers 680 device columns.
    Steps(TopEdge(image, kPress, 20, 660), largest, oddRows);
    EXPECT_LE(largest, 1);
    EXPECT_TRUE(oddRows);
}

// The history pane's appends at scale 2: the scroll moves device pixels, two per pane pixel.
TEST_F(Scale2, AHistoryAppendShowsWhatAPaintOfTheWholePaneShows) {
    ExpectAppendsShowAWholePaint(*m_doc);
}

} // namespace
