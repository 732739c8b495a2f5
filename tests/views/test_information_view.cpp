// The information pane offscreen: which layout a paint draws and what the single-line
// updates wipe and write.
#include <gtest/gtest.h>

#include <QFontInfo>

#include "platform/ids.h"
#include "views/information_view.h"
#include "views/pane_host.h"
#include "views_fixture.h"

namespace {

const QColor kBack(240, 240, 240);
const QColor kRed(255, 0, 0);

class CStateSource : public IDeviceStateSource {
public:
    int QueryDeviceState() override {
        ++m_calls;
        return m_state;
    }
    int m_state = 2;
    int m_calls = 0;
};

class InformationViewTest : public ViewsFixture {
protected:
    void SetUp() override {
        ViewsFixture::SetUp();
        m_view = std::make_unique<CInformationView>(*m_doc, &m_state, nullptr, nullptr);
        m_view->resize(m_view->sizeHint());
    }
    void TearDown() override {
        m_view.reset();
        ViewsFixture::TearDown();
    }
    // Pixels other than the background in rows [top, bottom).
    int InkIn(int top, int bottom, int left = 0) {
        const QImage& image = m_view->Image();
        int n = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
            n += (image.width() - left) - CountInRow(image, y, kBack, left);
        }
        return n;
    }
    int RedIn(int top, int bottom) {
        const QImage& image = m_view->Image();
        int n = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
            n += CountInRow(image, y, kRed);
        }
        return n;
    }

    CStateSource m_state;
    std::unique_ptr<CInformationView> m_view;
};

} // namespace

TEST(InformationFonts, FixedPitchAtTheirSizes) {
    for (CInfoFont f : {CInfoFont::Large, CInfoFont::Medium, CInfoFont::Small}) {
        const QFontInfo info(InfoFontOf(f));
        EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
    }
    EXPECT_EQ(InfoFontOf(CInfoFont::Large).pointSize(), 20);
    EXPECT_EQ(InfoFontOf(CInfoFont::Medium).pointSize(), 14);
    EXPECT_EQ(InfoFontOf(CInfoFont::Small).pointSize(), 8);
}

TEST_F(InformationViewTest, APaintAsksTheMonitorOnceAndDrawsAllSevenLinesInThePane) {
    TakeResult(GoodResult());
    m_state.m_state = 5;
    m_view->Image();
    EXPECT_EQ(m_state.m_calls, 1);
    m_view->Image(); // nothing invalidated: what is shown stays
    EXPECT_EQ(m_state.m_calls, 1);
    const CInfoLines lines = m_view->Lines();
    for (int i = 0; i < INFO_LINES; ++i) {
        const int bottom = i + 1 < INFO_LINES ? lines.y[i + 1] : INFO_PANE_HEIGHT;
        EXPECT_GT(InkIn(lines.y[i], bottom), 0) << "line " << i;
    }
    EXPECT_LT(lines.y[6] + 12, INFO_PANE_HEIGHT); // the small line is not clipped
    m_view->Invalidate();
    m_state.m_state = -1;
    m_view->Image();
    EXPECT_EQ(m_state.m_calls, 2);
    EXPECT_EQ(InkIn(lines.y[6], INFO_PANE_HEIGHT), 0); // the no-device layout has no time
}

TEST_F(InformationViewTest, APressureUpdateWipesLinesOneToThree) {
    m_view->Image(); // the view layout: SBP, MBP, DBP with placeholders
    const CInfoLines lines = m_view->Lines();
    ASSERT_GT(InkIn(lines.y[2], lines.y[4]), 0);
    m_view->SendMessage(WM_INFO_PRESSURE, static_cast<WPARAM>(143), 0);
    EXPECT_EQ(InkIn(lines.y[2], 4 * lines.pitch), 0);
    EXPECT_GT(InkIn(lines.y[1], lines.y[2]), 0); // "press" and its value
    EXPECT_GT(InkIn(lines.y[4], lines.y[6]), 0); // temp and sense untouched
}

TEST_F(InformationViewTest, UpdatesRedrawTheirOwnLineOnly) {
    m_view->Image();
    const CInfoLines lines = m_view->Lines();
    const int before = InkIn(lines.y[1], lines.y[4]);
    // A rate of -1 arrives as a 16-bit value in a wide parameter.
    m_view->SendMessage(WM_INFO_PULSERATE, static_cast<WPARAM>(0xFFFF), 2);
    m_view->SendMessage(WM_INFO_SENSE, 12, 0);
    EXPECT_EQ(InkIn(lines.y[1], lines.y[4]), before);
    EXPECT_GT(RedIn(lines.y[0], lines.y[1]), 0); // the rate is highlighted
}

TEST_F(InformationViewTest, ATemperatureWithoutHeaterIsHighlighted) {
    m_view->Image();
    const CInfoLines lines = m_view->Lines();
    std::uint8_t record[DEVICE_STATUS_SIZE] = {0, 0x68, 0x01, 1, 0x6D, 0x01, 0};
    m_view->SendMessage(WM_INFO_TEMPERATURE, reinterpret_cast<WPARAM>(&record), 0);
    EXPECT_EQ(RedIn(lines.y[4], lines.y[5]), 0); // 36.5 with byte 6 of the stored record clear
    record[3] = 0;
    m_view->SendMessage(WM_INFO_TEMPERATURE, reinterpret_cast<WPARAM>(&record), 0);
    EXPECT_GT(RedIn(lines.y[4], lines.y[5]), 0); // "----"
    m_view->SendMessage(WM_INFO_TEMPERATURE, 0, 0); // no record: nothing happens
}

TEST_F(InformationViewTest, TinyPanesTakeEveryUpdate) {
    const std::uint8_t record[DEVICE_STATUS_SIZE] = {0, 0x68, 0x01, 1, 0x6D, 0x01, 1};
    for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(192, 1), QSize(1, 270)}) {
        m_view->resize(size);
        m_view->Invalidate();
        m_view->Image();
        m_view->ShowResult();
        m_view->ShowPulseRate(600, 4);
        m_view->ShowPressure(-1);
        m_view->ShowSense(15);
        m_view->ShowTemperature(record);
        EXPECT_TRUE(size.isEmpty() || m_view->Image().size() == size);
    }
}

// The pane's grey is its own, not the desktop's: a dark theme's near-white text must not
// reach it. Every layout and every line update draws labels and plain values dark.
TEST_F(InformationViewTest, TextOnTheFixedGreyStaysDarkUnderADarkTheme) {
    QPalette dark = m_view->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(role, QColor(230, 230, 230));
    }
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    m_view->setPalette(dark);
    TakeResult(GoodResult());
    // The lightest and darkest non-red pixel: antialiased edges lie between text and grey.
    auto extremes = [&](int& lightest, int& darkest) {
        const QImage& image = m_view->Image();
        lightest = 0;
        darkest = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > c.green() + 40) {
                    continue; // the highlight and its edges
                }
                lightest = std::max(lightest, qGray(c.rgb()));
                darkest = std::min(darkest, qGray(c.rgb()));
            }
        }
    };
    const struct {
        int state;
        const char* layout;
    } layouts[] = {{-1, "no device"}, {2, "view"}, {4, "recording"}, {5, "result"}};
    for (const auto& l : layouts) {
        m_state.m_state = l.state;
        m_view->Invalidate();
        int lightest = 0;
        int darkest = 0;
        extremes(lightest, darkest);
        EXPECT_LE(lightest, kBack.red()) << l.layout; // nothing lighter than the grey
        EXPECT_LT(darkest, 64) << l.layout;           // and the text is dark
    }
    m_view->ShowPressure(143);
    m_view->ShowSense(3);
    const std::uint8_t record[DEVICE_STATUS_SIZE] = {0, 0x68, 0x01, 1, 0x6D, 0x01, 0};
    m_view->ShowTemperature(record);
    int lightest = 0;
    int darkest = 0;
    extremes(lightest, darkest);
    EXPECT_LE(lightest, kBack.red()) << "line updates";
}

// Paced line updates: the latest of each line drawn at the next paint give the pixels of
// drawing every update as it came, through repeated readings, lines whose strips overlap
// (the pressure's and the rate's, the temperature's and the SENSE level's), layouts drawn
// anew in between and a result; a reading the pane already shows is not drawn again.
TEST_F(InformationViewTest, LinesDrawnAtThePaintGiveThePixelsOfDrawingEachUpdate) {
    TakeResult(GoodResult());
    CInformationView& paced = *m_view;
    CInformationView single(*m_doc, &m_state, nullptr, nullptr);
    single.resize(single.sizeHint());
    single.SetPaced(false);
    const std::uint8_t warm[DEVICE_STATUS_SIZE] = {0, 0x68, 0x01, 1, 0x6D, 0x01, 0};
    const std::uint8_t cold[DEVICE_STATUS_SIZE] = {0, 0x10, 0x01, 1, 0x6D, 0x01, 0};
    const std::uint8_t none[DEVICE_STATUS_SIZE] = {0, 0x68, 0x01, 0, 0x6D, 0x01, 0};
    const std::int16_t rates[] = {600, 600, 600, 598, 600, -1, 612, 612};
    int frames = 0;
    for (int step = 0; step < 400; ++step) {
        for (CInformationView* v : {&paced, &single}) {
            switch (step % 11) {
            case 0:
            case 2:
            case 5:
            case 8:
                v->ShowPulseRate(rates[(step / 3) % 8], step % 37 == 0 ? 4 : 2);
                break;
            case 3:
                if (step % 4 == 0) {
                    v->ShowPressure(140 - step % 3); // crosses the rate's strip
                }
                break;
            case 6:
                v->ShowTemperature(step % 5 == 0 ? cold : step % 7 == 0 ? none : warm);
                break;
            case 9:
                v->ShowSense(step % 3 == 0 ? 4 : 5); // crosses the temperature's strip
                break;
            case 10:
                if (step % 53 == 10) {
                    m_state.m_state = step % 2 == 0 ? 4 : 2;
                    v->Invalidate();
                } else if (step % 89 == 10) {
                    v->ShowResult();
                }
                break;
            default:
                break;
            }
        }
        if (step % 3 == 2 || step % 7 == 0) {
            ++frames;
            ASSERT_EQ(paced.Image(), single.Image()) << "after step " << step;
            EXPECT_EQ(paced.PendingLines(), 0);
        }
    }
    EXPECT_GT(frames, 100);
    EXPECT_GT(paced.SkippedLines(), 50);       // the same rate again, the same temperature
    EXPECT_LT(paced.DrawnLines(), single.DrawnLines());
    EXPECT_EQ(single.SkippedLines(), 0);
}
