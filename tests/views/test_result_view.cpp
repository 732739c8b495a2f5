// The result pane drawn offscreen from a document that took a recording and a result block.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include "data/osc_analysis.h"
#include "recording_maker.h"
#include "views/pane_host.h"
#include "views/result_geometry.h"
#include "views/result_view.h"
#include "views_fixture.h"

namespace {

const QColor kBack(255, 255, 255);
const QColor kOsc(0, 0, 255);
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
constexpr int kW = 800; // pressure scale 300 high, oscillation zero at 416
constexpr int kH = 500;

// Keeps the forwarded points in order of arrival, so a test can check both how many came through
// and where they landed.
class CMouseLog : public IPaneMouse {
public:
    void ForwardMouseMove(QPoint p, Qt::MouseButtons, Qt::KeyboardModifiers) override {
        m_points.push_back(p);
    }
    std::vector<QPoint> m_points;
};

class ResultViewTest : public ViewsFixture {
protected:
    void SetUp() override {
        ViewsFixture::SetUp();
        m_recording = MakeRecording(7);
        m_view = std::make_unique<CResultView>(*m_doc, m_analysis, nullptr, &m_mouse);
    }
    // The view is built on the fixture's document, so it has to go before the base class tears
    // that down.
    void TearDown() override {
        m_view.reset();
        ViewsFixture::TearDown();
    }
    // The recording streamed up to (not including) `end`, then the result.
    void Record(int end, const ResultBlock& result) {
        // Pairs go in blocks of at most LIVE_MAX_PAIRS and the last block is cut to what remains
        // before end. The final argument is true for the first block alone.
        for (int pos = 0; pos < end; pos += LIVE_MAX_PAIRS) {
            Feed(
                pos, std::min(LIVE_MAX_PAIRS, end - pos),
                [this](int i) { return m_recording.press[static_cast<std::size_t>(i)]; },
                [this](int i) { return m_recording.osc[static_cast<std::size_t>(i)]; }, pos == 0);
        }
        // The result comes before Analyze because the analysis depends on it: with an error result
        // the envelope stays empty.
        TakeResult(result);
        m_view->Analyze();
    }
    QImage Render(int w = kW, int h = kH) const {
        // A QImage with a zero side is null and cannot be painted on, so the image is at least 1
        // by 1 while Draw still receives the real w and h. Magenta is none of the colours the
        // tests look for.
        QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        m_view->Draw(painter, w, h);
        return image;
    }
    // Pixels of colour c in the strip of the pulse marks (y 0..10).
    static int MarksAt(const QImage& image, int x, QColor c) {
        int n = 0;
        for (int y = 0; y <= RESULT_TICK_LENGTH; ++y) {
            n += image.pixelColor(x, y) == c ? 1 : 0;
        }
        return n;
    }

    CRecording m_recording;
    COscAnalysis m_analysis;
    CMouseLog m_mouse;
    std::unique_ptr<CResultView> m_view;
};

} // namespace

TEST_F(ResultViewTest, TheSpanFollowsTheLastWrittenIndex) {
    struct {
        int end; // write position: last written index end - 1
        int span;
    } cases[] = {{3500, 4400}, {3501, 4700}, {3990, 4700}, {1400, 4400}};
    // The span changes between last index 3499 and 3500: an end of 3500 still gives 4400, an end
    // of 3501 gives 4700. In the 1400 case the mark at 3000 lies past the last written index and
    // is expected all the same.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "last written " << c.end - 1);
        ResultBlock b = GoodResult();
        b.pulseMarks[0] = 3000;
        // A zero ends the list, so the remaining marks of GoodResult are not drawn and cannot fall
        // into a column checked here.
        b.pulseMarks[1] = 0;
        Record(c.end, b);
        const QImage image = Render();
        // A mark is as long as a tick: 10 pixels, the line's end point not drawn.
        EXPECT_EQ(MarksAt(image, ResultColumn(kW, 3000, c.span), kGreen), RESULT_TICK_LENGTH);
        // Checking that the other span's column is empty shows that the mark sits in one place,
        // not merely that some green is there.
        const int other = c.span == 4400 ? 4700 : 4400;
        EXPECT_EQ(MarksAt(image, ResultColumn(kW, 3000, other), kGreen), 0);
    }
}

TEST_F(ResultViewTest, AGoodResultDrawsMarksMarkersAndTheEnvelopeOverThePeaks) {
    Record(3990, GoodResult());
    const QImage image = Render();
    // These are the marks GoodResult carries, 75 samples apart from 300 to 300 + 75 * 29 = 2475.
    for (int i = 0; i < 30; ++i) {
        EXPECT_GT(MarksAt(image, ResultColumn(kW, 300 + 75 * i, 4700), kGreen), 0) << i;
    }
    // The two markers are looked up 50 rows above the bottom edge, well below the strip that holds
    // the pulse marks.
    EXPECT_EQ(image.pixelColor(ResultColumn(kW, 1200, 4700), kH - 50), kRed);
    EXPECT_EQ(image.pixelColor(ResultColumn(kW, 2300, 4700), kH - 50), kGreen);
    // The envelope lies on the peaks: above the largest pulse there is oscillation colour
    // at the height of its amplitude and nothing far above.
    int drawn = 0;
    for (int t = 0; t < ANALYSIS_SAMPLES; ++t) {
        drawn += m_analysis.Envelope()[t] != ENVELOPE_NONE ? 1 : 0;
    }
    // Without enough envelope values the pixel comparison further down would have nothing to find,
    // so the test stops here.
    ASSERT_GT(drawn, 500);
    // The same document is drawn with an analysis that never ran. Traces and marks are then equal
    // in both images, and any surplus of oscillation colour comes from the envelope.
    const QImage bare = [&] {
        COscAnalysis none; // an envelope with no values
        CResultView view(*m_doc, none, nullptr, nullptr);
        QImage i(kW, kH, QImage::Format_RGB32);
        QPainter p(&i);
        view.Draw(p, kW, kH);
        return i;
    }();
    int extra = 0;
    for (int x = 0; x < kW; ++x) {
        extra += CountInColumn(image, x, kOsc) - CountInColumn(bare, x, kOsc);
    }
    EXPECT_GT(extra, 100);
}

TEST_F(ResultViewTest, AnErrorResultAndAnEmptyEnvelopeDrawOnlyTraces) {
    ResultBlock b = GoodResult();
    b.error = 3;
    Record(4000, b);
    const QImage image = Render();
    for (int x = 0; x < kW; ++x) {
        ASSERT_EQ(MarksAt(image, x, kGreen), 0) << x;
        ASSERT_EQ(image.pixelColor(x, kH - 1) == kRed, false) << x;
    }
    // The analysis ran and left no envelope, the traces stand.
    for (int t = 0; t < ANALYSIS_SAMPLES; ++t) {
        ASSERT_EQ(m_analysis.Envelope()[t], ENVELOPE_NONE);
    }
    int osc = 0;
    for (int x = 0; x < kW; ++x) {
        osc += CountInColumn(image, x, kOsc);
    }
    EXPECT_GT(osc, 1000);
}

TEST_F(ResultViewTest, IndexesOutsideTheRecordingAreNotDrawn) {
    ResultBlock b = GoodResult();
    // 4000 and 4100 lie past the recording but inside the span of 4700, so they do have a column
    // where a mark could wrongly appear. The valid 2000 after them shows that a bad index is
    // skipped and does not end the list.
    const std::int16_t marks[] = {-5, 4000, 4100, 30000, 2000, 0, 1000};
    // GoodResult's own marks are cleared first, otherwise they would still follow the seven copied
    // values.
    std::fill(std::begin(b.pulseMarks), std::end(b.pulseMarks), 0);
    std::copy(std::begin(marks), std::end(marks), b.pulseMarks);
    b.mark1 = 4300;
    b.mark2 = -200;
    Record(3990, b);
    const QImage image = Render();
    EXPECT_EQ(MarksAt(image, ResultColumn(kW, 4100, 4700), kGreen), 0);
    EXPECT_EQ(MarksAt(image, ResultColumn(kW, 4000, 4700), kGreen), 0);
    EXPECT_GT(MarksAt(image, ResultColumn(kW, 2000, 4700), kGreen), 0);
    EXPECT_EQ(MarksAt(image, ResultColumn(kW, 1000, 4700), kGreen), 0); // after the list's end
    EXPECT_NE(image.pixelColor(ResultColumn(kW, 4300, 4700), kH - 1), kRed);
    // An index of -200 has no column to look at, so the whole bottom row is searched for the
    // second marker's green.
    EXPECT_EQ(CountInRow(image, kH - 1, kGreen), 0);
}

TEST_F(ResultViewTest, TicksShowOnADarkBackground) {
    Record(3990, GoodResult());
    for (COLORREF back : {RGB(255, 255, 255), RGB(0, 0, 0)}) {
        m_doc->Pref().SetBackColor(back);
        // The pens are rebuilt after the background changes and before drawing, so the ticks are
        // drawn with pens that match the new colour.
        m_view->RebuildPens();
        const QImage image = Render();
        // The background is read from a corner of the image itself, so the comparison uses what
        // was really painted.
        const QColor background = image.pixelColor(kW - 1, 1);
        for (int y : ResultTickYs(ResultPressHeight(kH))) {
            // The clamp keeps a tick at or below the bottom edge inside the image, where
            // pixelColor has a valid row to read.
            EXPECT_NE(image.pixelColor(5, std::min(y, kH - 1)), background) << y;
        }
    }
}

TEST_F(ResultViewTest, TinyPanesDrawWithoutHanging) {
    Record(4000, GoodResult());
    for (QSize s : {QSize(0, 0), QSize(1, 1), QSize(1, 500), QSize(800, 1), QSize(3, 2)}) {
        const QImage image = Render(s.width(), s.height());
        EXPECT_FALSE(image.isNull());
    }
}

TEST_F(ResultViewTest, MouseMovesReachTheFrameShiftedByThePaneEdge) {
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 20), QPointF(10, 20), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the log can be checked without running an
    // event loop.
    QCoreApplication::sendEvent(m_view.get(), &move);
    ASSERT_EQ(m_mouse.m_points.size(), 1u);
    // 192 is added to x, giving 10 + 192 = 202, and y passes through unchanged.
    EXPECT_EQ(m_mouse.m_points[0], QPoint(202, 20));
}
