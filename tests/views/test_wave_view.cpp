// The wave pane drawn offscreen, packet by packet, from a document fed as the monitor feeds it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ids.h"
#include "views/wave_geometry.h"
#include "views/wave_view.h"
#include "views_fixture.h"

namespace {

const QColor kBack(255, 255, 255); // the default colours
const QColor kPress(128, 128, 128);

auto Level(int v) {
    return [v](int) { return v; };
}

// A 400 x 300 pane: column c at x = c / 5, pressure zero at 150, oscillation zero at 250.
class WaveViewTest : public ViewsFixture {
protected:
    void SetUp() override {
        ViewsFixture::SetUp();
        m_view = std::make_unique<CWaveView>(*m_doc, nullptr);
        m_view->resize(400, 300);
    }
    void TearDown() override {
        m_view.reset();
        ViewsFixture::TearDown();
    }
    // Packets of 14 from `from` (a start packet at 0) up to, not including, `to`.
    void Sweep(int from, int to, int press) {
        for (int pos = from; pos < to; pos += LIVE_MAX_PAIRS) {
            Feed(pos, std::min(LIVE_MAX_PAIRS, to - pos), Level(press), Level(0), pos == 0);
            m_view->OnNewData();
        }
    }
    static int Y(int press) { return PressToScreen(press, 150); }
    const QImage& Image() const { return m_view->Image(); }

    std::unique_ptr<CWaveView> m_view;
};

} // namespace

TEST_F(WaveViewTest, APacketAtAMultipleOfTheSpanStartsAtColumnZeroWithoutJoining) {
    struct {
        bool shortSpan;
        int pos;
    } cases[] = {{false, 0}, {false, 2000}, {true, 1000}, {true, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos);
        if (c.shortSpan != (m_view->Span() == WAVE_SPAN_SHORT)) {
            m_view->ToggleSpan();
        }
        // The sample before the packet sits far from the packet's own.
        Feed(c.pos == 0 ? 0 : c.pos - LIVE_MAX_PAIRS, LIVE_MAX_PAIRS, Level(700), Level(0),
             c.pos == 0);
        m_view->ResetSweep();
        Feed(c.pos, LIVE_MAX_PAIRS, Level(200), Level(0), c.pos == 0);
        m_view->OnNewData();
        EXPECT_EQ(m_view->NextCol(), LIVE_MAX_PAIRS);
        EXPECT_EQ(m_view->CachedPress(0), WaveCacheEntry(200));
        EXPECT_EQ(Image().pixelColor(0, Y(200)), kPress);
        // A joining point would run from the earlier sample down to the packet's.
        EXPECT_EQ(CountInColumn(Image(), 0, kPress), 1);
        EXPECT_EQ(CountInRow(Image(), Y(700), kPress), 0);
    }
}

TEST_F(WaveViewTest, APacketCrossingTheRightEdgeDrawsTwoPiecesAndClearsTheLeftStrip) {
    Sweep(0, 1988, 400);
    // 1988..2001: the joining point and 11 samples to the right edge, 3 from the left.
    Feed(1988, LIVE_MAX_PAIRS, Level(600), Level(0));
    m_view->OnNewData();
    EXPECT_EQ(m_view->NextCol(), 3);
    EXPECT_EQ(m_view->CachedPress(0), WaveCacheEntry(600));
    EXPECT_EQ(m_view->CachedPress(1999), WaveCacheEntry(600));
    EXPECT_EQ(Image().pixelColor(399, Y(600)), kPress); // the piece at the right edge
    EXPECT_EQ(Image().pixelColor(0, Y(600)), kPress);   // the piece at the left edge
    for (int x = 2; x < WAVE_CLEAR_AHEAD; ++x) { // x 0 and 1: the new points and their pens
        EXPECT_EQ(CountInColumn(Image(), x, kBack), 300) << "x " << x;
    }
    EXPECT_EQ(Image().pixelColor(WAVE_CLEAR_AHEAD + 4, Y(400)), kPress); // old sweep beyond
    // One polyline through both pieces would cross the whole pane.
    EXPECT_EQ(CountInRow(Image(), Y(600), kPress, 20, 380), 0);
}

TEST_F(WaveViewTest, AWidePaneKeepsNoOldSweepAtTheRightEdge) {
    // The short sweep on 2,500 pixels: 2.5 a column, so the part of a packet before the
    // wrap is wider than the strip cleared ahead of the pen.
    m_view->resize(2500, 300);
    m_view->ToggleSpan();
    ASSERT_EQ(m_view->Span(), WAVE_SPAN_SHORT);
    Sweep(0, 1008, 400);    // the first sweep, into the second's first columns
    Sweep(1008, 2030, 600); // the second, past the wrap into the third
    // Behind the pen, every column of the second sweep shows the second sweep only.
    EXPECT_EQ(CountInRow(Image(), Y(400), kPress, 100, 2500), 0);
    EXPECT_GT(CountInRow(Image(), Y(600), kPress, 2400, 2500), 0);
}

TEST_F(WaveViewTest, TheTraceRunsOnUnbrokenAfterTheWrap) {
    m_view->resize(2000, 300); // one pixel per column
    // Up to sample 2000 at one level, from 2001 at another: the step has to be drawn
    // between the wrapping packet's last point and the next packet's joining point.
    auto step = [](int s) { return s <= 2000 ? 200 : 600; };
    for (int pos = 0; pos < 2002 + LIVE_MAX_PAIRS; pos += LIVE_MAX_PAIRS) {
        Feed(pos, LIVE_MAX_PAIRS, step, Level(0), pos == 0);
        m_view->OnNewData();
    }
    EXPECT_EQ(m_view->CachedPress(2), WaveCacheEntry(600)); // sample 2001 at column 2
    int between = 0;
    for (int y = Y(600) + 2; y < Y(200) - 1; ++y) {
        between += CountInRow(Image(), y, kPress, 0, 4);
    }
    EXPECT_GT(between, 0);
}

TEST_F(WaveViewTest, ARepaintRightAfterAResetIsBackgroundOnly) {
    Sweep(0, 700, 300);
    ASSERT_FALSE(AllOf(Image(), kBack));
    m_view->SendMessage(WM_WAVE_RESET, 0, 0);
    EXPECT_TRUE(AllOf(Image(), kBack));
    EXPECT_EQ(m_view->NextCol(), 701); // where the next packet joins stays
    m_view->Redraw();
    EXPECT_TRUE(AllOf(Image(), kBack));
    EXPECT_EQ(m_view->CachedPress(10), 0);
}

TEST_F(WaveViewTest, ACachedZeroSampleRedrawsAsZero) {
    Sweep(0, 280, 0);
    EXPECT_EQ(m_view->CachedPress(100), WAVE_MARK);
    m_view->Redraw();
    // The whole run from x 0 to 280/5 at the zero line, not skipped as empty columns.
    EXPECT_GE(CountInRow(Image(), Y(0), kPress, 0, 56), 50);
}

TEST_F(WaveViewTest, RepaintHoldsTheNewestPointOverTheSweepFront) {
    Sweep(0, 2002, 400);
    Sweep(2002, 2002 + 14 * 30, 600); // a second sweep up to column 422
    const int front = m_view->NextCol();
    ASSERT_EQ(front, 423);
    m_view->Redraw();
    EXPECT_EQ(Image().pixelColor(WaveColumnX(400, front + 6, 2000), Y(600)), kPress);
    EXPECT_EQ(Image().pixelColor(WaveColumnX(400, front + 30, 2000), Y(400)), kPress);
    EXPECT_EQ(Image().pixelColor(WaveColumnX(400, front + 30, 2000), Y(600)), kBack);
}

TEST_F(WaveViewTest, RepaintEndsTheTraceAfterTwentyEmptyColumns) {
    struct {
        int resumeAt; // first sample after the reset; its column minus one stays empty
        bool drawn;
    } cases[] = {{9, true}, {19, true}, {20, false}, {280, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "resume at " << c.resumeAt);
        Sweep(0, 14, 300);
        m_view->ResetSweep();
        Feed(c.resumeAt, LIVE_MAX_PAIRS, Level(300), Level(0));
        m_view->OnNewData(); // columns resumeAt .. resumeAt + 14
        m_view->Redraw();
        EXPECT_EQ(CountInRow(Image(), Y(300), kPress) > 0, c.drawn);
    }
}

TEST_F(WaveViewTest, ThePaintShowsTheBackingImage) {
    Sweep(0, 1988 + 28, 300);
    m_view->DrawPending(); // the display frame
    const QImage shown = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, Image());
}

TEST_F(WaveViewTest, ToggleSpanHalvesTheSweepAndClears) {
    Sweep(0, 500, 300);
    m_view->ToggleSpan();
    EXPECT_EQ(m_view->Span(), WAVE_SPAN_SHORT);
    EXPECT_TRUE(AllOf(Image(), kBack));
    Sweep(504, 504 + 14, 300);
    // 1000 samples across: column 517 at x = 400 * 517 / 1000.
    EXPECT_EQ(Image().pixelColor(WaveColumnX(400, 517, 1000), Y(300)), kPress);
    m_view->ToggleSpan();
    EXPECT_EQ(m_view->Span(), WAVE_COLUMNS);
}

TEST_F(WaveViewTest, NothingIsDrawnOutsideTheLiveDrawMode) {
    m_doc->SetDrawMode(1);
    Sweep(0, 140, 300);
    EXPECT_EQ(m_view->CachedPress(5), 0);
    EXPECT_EQ(m_view->NextCol(), -1);
}

TEST_F(WaveViewTest, TinyPanesDrawNothingAndKeepTheSweep) {
    for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(1, 300), QSize(400, 1)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        m_view = std::make_unique<CWaveView>(*m_doc, nullptr);
        m_view->resize(size);
        Sweep(0, 1988 + 28, 300); // across the right edge too
        EXPECT_EQ(m_view->NextCol(), 17); // sample s is drawn at column s + 1
        EXPECT_EQ(m_view->CachedPress(1000), WaveCacheEntry(300));
    }
    // Grown again, the pane shows the sweep its caches kept.
    m_view->resize(400, 300);
    m_view->Redraw();
    EXPECT_EQ(Image().pixelColor(WaveColumnX(400, 1000, 2000), Y(300)), kPress);
}

// Paced drawing: packets drawn a display frame at a time give the pixels of packets drawn one
// by one, through the wrap, a span change, a reset, a new recording and both pen widths,
// and so do backlogs of several sweeps drawn in one frame.
TEST_F(WaveViewTest, DrawingAFrameAtATimeGivesThePixelsOfDrawingEachPacket) {
    for (int widthChoice : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "width choice " << widthChoice);
        m_doc->Pref().SetPressWidth(widthChoice);
        m_doc->Pref().SetWaveWidth(widthChoice);
        for (QSize size : {QSize(400, 300), QSize(1408, 700), QSize(2500, 200)}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
            CWaveView paced(*m_doc, nullptr);
            CWaveView single(*m_doc, nullptr);
            single.SetPaced(false);
            ASSERT_TRUE(paced.Paced());
            for (CWaveView* v : {&paced, &single}) {
                v->resize(size);
                v->RebuildPens();
            }
            auto trace = [](int s) { return 350 + (s * 37) % 400 - (s % 3) * 90; };
            auto wave = [](int s) { return (s * 53) % 700 - 200; };
            int frames = 0;
            auto feed = [&](int pos, int n, bool start) {
                Feed(pos, n, trace, wave, start);
                paced.OnNewData();
                single.OnNewData();
            };
            // Frames of 1 to 40 packets, compared after each.
            int pos = 0;
            int packet = 0;
            auto run = [&](int packets) {
                for (int i = 0; i < packets; ++i, ++packet) {
                    const int n = 1 + (packet * 5) % LIVE_MAX_PAIRS; // short packets too
                    feed(pos % RING_SIZE, n, pos % RING_SIZE == 0);
                    pos += n;
                    if (packet % 7 == 3 || i + 1 == packets) {
                        EXPECT_GT(paced.PendingPackets(), 0);
                        paced.DrawPending();
                        ++frames;
                        ASSERT_EQ(paced.Image(), single.Image()) << "after packet " << packet;
                    }
                }
            };
            run(200); // past the right edge of the long sweep (about 1500 samples)
            run(120); // the wrap
            for (CWaveView* v : {&paced, &single}) {
                v->ToggleSpan();
            }
            EXPECT_EQ(paced.PendingPackets(), 0);
            run(150); // the short sweep, wrapping
            for (CWaveView* v : {&paced, &single}) {
                v->ResetSweep();
            }
            run(40);
            pos = RING_SIZE; // a new recording starts at 0 with its start mark
            run(30);
            // Backlogs of several sweeps drawn in one frame each. Steps that later strips
            // of the backlog cover are left out; the pixels stay those of each packet.
            std::vector<int> starts; // of the packets since the last frame
            auto backlog = [&](int sweeps) {
                const int end = pos + sweeps * paced.Span();
                while (pos < end) {
                    const int n = 1 + (packet++ * 5) % LIVE_MAX_PAIRS;
                    feed(pos % RING_SIZE, n, pos % RING_SIZE == 0);
                    starts.push_back(pos);
                    pos += n;
                }
            };
            auto frame = [&](const char* what) {
                SCOPED_TRACE(what);
                paced.DrawPending();
                ASSERT_EQ(paced.Image(), single.Image());
                EXPECT_GT(paced.LastFrameSkipped(), 0);
                if (size.width() <= 400) {
                    // Packets narrower than the strip cleared ahead: each sweep's strips
                    // cover the pane, so no more than the last two sweeps are drawn (a
                    // packet is a strip and its points, and at the wrap a second part).
                    const auto recent = std::count_if(starts.begin(), starts.end(), [&](int s) {
                        return s >= pos - 2 * paced.Span();
                    });
                    EXPECT_LE(paced.LastFrameSteps(), 3 * recent);
                    EXPECT_GT(paced.LastFrameSkipped(), paced.LastFrameSteps());
                }
                starts.clear();
            };
            backlog(3);
            for (CWaveView* v : {&paced, &single}) {
                v->ToggleSpan(); // back to the long sweep
            }
            starts.clear(); // what came before is in the fill
            backlog(3);
            for (CWaveView* v : {&paced, &single}) {
                v->ResetSweep();
            }
            starts.clear();
            backlog(5);
            frame("a backlog with a span change and a reset");
            backlog(6);
            frame("a backlog of six sweeps");
            run(60); // frames as before go on from it
            EXPECT_GT(frames, 20);
            EXPECT_EQ(paced.DrawnPackets(), single.DrawnPackets());
            EXPECT_EQ(paced.PendingPackets(), 0);
        }
    }
}

// A backlog's later strips stop one column short of the end of a trace that no later packet
// joins (the packets after it never came): that column of the 2-pixel pen stays.
TEST_F(WaveViewTest, ABacklogKeepsTheTraceItsStripsStopShortOf) {
    for (int widthChoice : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "width choice " << widthChoice);
        m_doc->Pref().SetPressWidth(widthChoice);
        m_doc->Pref().SetWaveWidth(widthChoice);
        CWaveView paced(*m_doc, nullptr);
        CWaveView single(*m_doc, nullptr);
        single.SetPaced(false);
        for (CWaveView* v : {&paced, &single}) {
            v->resize(2000, 300); // column c at x = c
            v->RebuildPens();
        }
        auto feed = [&](int from, int to) {
            for (int pos = from; pos < to; pos += LIVE_MAX_PAIRS) {
                Feed(pos, std::min(LIVE_MAX_PAIRS, to - pos), Level(300), Level(0), pos == 0);
                paced.OnNewData();
                single.OnNewData();
            }
        };
        feed(0, 129);     // the trace ends at column 129
        feed(1000, 2100); // lost up to 1000; the wrap, then strips over [0, 116)
        feed(2100, 2114); // the newest: points over 100..114, its strip over [102, 130)
        paced.DrawPending();
        EXPECT_GT(paced.LastFrameSkipped(), 0);
        EXPECT_EQ(paced.Image(), single.Image());
        EXPECT_EQ(paced.Image().pixelColor(130, Y(300) + 1), widthChoice != 0 ? kPress : kBack);
        EXPECT_EQ(paced.Image().pixelColor(130, Y(300)), kBack);
    }
}

// What arrives is drawn at the next display frame without being asked, never twice in one
// frame, and every packet taken is drawn.
TEST_F(WaveViewTest, ThePaneDrawsAtMostOnceADisplayFrameAndLeavesNothingUndrawn) {
    m_view->show();
    QElapsedTimer elapsed;
    elapsed.start();
    int fed = 0;
    for (int pos = 0; pos < 1400; pos += LIVE_MAX_PAIRS, ++fed) {
        Feed(pos, LIVE_MAX_PAIRS, Level(300), Level(0), pos == 0);
        m_view->OnNewData();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_view->PendingPackets() == 0; }, 5000));
    EXPECT_EQ(m_view->DrawnPackets(), fed);
    // Frames are at least a display frame (16 ms at most) apart: a bound, whatever the speed.
    const qreal hz = m_view->screen() != nullptr ? m_view->screen()->refreshRate() : 60;
    const double interval = std::floor(1000.0 / (hz >= 20 && hz <= 500 ? hz : 60));
    EXPECT_LE(m_view->DrawnFrames(), elapsed.elapsed() / interval + 1);
    EXPECT_GE(m_view->DrawnFrames(), 1);
    EXPECT_EQ(Image().pixelColor(WaveColumnX(400, 1300, 2000), Y(300)), kPress);
}
