/*
 * Paints one recording from borrowed sample pointers: background, ticks, the two traces and, for a
 * result without an error, marks and envelope. RecordingPens turns the preferences into pens and a
 * back colour, and DrawRecording uses them together with the pane arithmetic of result_geometry.
 * Later steps paint over earlier ones, so the order of the calls decides what stays visible.
 * Nothing is kept between calls; the arrays need only live as long as the call.
 */
#include "views/recording_picture.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "data/osc_analysis.h"
#include "settings/preference.h"
#include "views/pane_pens.h"
#include "views/result_geometry.h"

namespace {

constexpr int kSamples = 4000;

QPen MarkPen(int r, int g, int b) {
    QPen pen(QColor(r, g, b));
    pen.setWidth(1);
    return pen;
}

void DrawStrokes(QPainter& painter, const std::vector<CStroke>& strokes, int (*y)(int, int),
                 int scale) {
    for (const CStroke& s : strokes) {
        // QPainter draws both end points, so the - 1 gives a flat stroke (lo equal to hi) two
        // pixels of height, which joins level stretches into a visible line.
        painter.drawLine(s.x, y(s.lo, scale), s.x, y(s.hi, scale) - 1);
    }
}

// Black ticks, as drawn by default, vanish on a dark background: there they are light.
QColor TickColor(COLORREF back) {
    const QColor c = ColorOf(back);
    return c.lightness() < 96 ? QColor(192, 192, 192) : QColor(Qt::black);
}

bool InRecording(int index) {
    return index >= 0 && index < kSamples;
}

int Scaled(int pixels, qreal ratio) {
    // At least 1, so a small ratio cannot make a length or pen vanish: 1 pixel at 1.5 gives 2, at
    // 0.4 still 1.
    return std::max(1, static_cast<int>(std::lround(pixels * ratio)));
}

QPen ScaledPen(QPen pen, qreal ratio) {
    if (ratio != 1) {
        // A pen of width 0 counts as 1 before scaling.
        pen.setWidth(Scaled(std::max(1, pen.width()), ratio));
    }
    return pen;
}

void DrawMarks(QPainter& painter, const CRecordingPicture& p, const CRecordingPens& pens,
               int width, int height, int span, qreal ratio) {
    // The monitor sends these indexes; one outside the recording is not drawn.
    painter.setPen(ScaledPen(pens.marks, ratio));
    // A zero ends the list early, whereas an index outside the recording is merely skipped and the
    // search goes on.
    for (int i = 0; i < p.pulseMarkCount && p.pulseMarks[i] != 0; ++i) {
        if (InRecording(p.pulseMarks[i])) {
            // Marks go through the same column arithmetic as the traces, so they stay over their
            // samples: 2200 of a span of 4400 at width 880 is column 440.
            const int x = ResultColumn(width, p.pulseMarks[i], span);
            painter.drawLine(x, 0, x, Scaled(RESULT_TICK_LENGTH, ratio) - 1); // as a tick
        }
    }
    const std::pair<std::int16_t, const QPen*> markers[] = {{p.mark1, &pens.mark1},
                                                            {p.mark2, &pens.mark2}};
    for (const auto& [mark, pen] : markers) {
        // 0 means no marker here, although it would pass InRecording.
        if (mark != 0 && InRecording(mark)) {
            const int x = ResultColumn(width, mark, span);
            painter.setPen(ScaledPen(*pen, ratio));
            painter.drawLine(x, height - Scaled(RESULT_MARKER_HEIGHT, ratio), x, height);
        }
    }
}

} // namespace

CRecordingPens RecordingPens(const CPreference& pref) {
    CRecordingPens pens;
    pens.press = TracePen(pref.GetPressColor(), pref.GetPressWidth());
    pens.osc = TracePen(pref.GetWaveColor(), pref.GetWaveWidth());
    pens.marks = MarkPen(0, 255, 0);
    pens.mark1 = MarkPen(255, 0, 0);
    pens.mark2 = MarkPen(0, 255, 0);
    pens.back = pref.GetBackColor();
    return pens;
}

void DrawRecording(QPainter& painter, const CRecordingPicture& p, const CRecordingPens& pens,
                   int width, int height, qreal ratio) {
    // Filled before the size check and over the whole area, since the callers' widgets leave
    // erasing to this function.
    painter.fillRect(QRect(0, 0, width, height), ColorOf(pens.back));
    if (width <= 0 || height <= 0) {
        return;
    }
    const int span = ResultSpan(p.lastWrittenIndex);
    const int pressHeight = ResultPressHeight(height);
    const int oscBase = ResultOscBase(height);

    painter.setPen(QPen(TickColor(pens.back), Scaled(1, ratio)));
    for (int y : ResultTickYs(pressHeight)) {
        painter.drawLine(0, y, Scaled(RESULT_TICK_LENGTH, ratio) - 1, y);
    }
    painter.setPen(ScaledPen(pens.osc, ratio));
    DrawStrokes(painter, ResultStrokes(p.osc, kSamples, span, width), ResultOscY, oscBase);
    // Pressure comes after the oscillations and covers them where the two cross.
    painter.setPen(ScaledPen(pens.press, ratio));
    DrawStrokes(painter, ResultStrokes(p.press, kSamples, span, width), ResultPressY,
                pressHeight);

    // With an error the picture ends here, so the marks and envelope pointers are not read.
    if (p.error != 0) {
        return;
    }
    DrawMarks(painter, p, pens, width, height, span, ratio);
    painter.setPen(ScaledPen(pens.osc, ratio));
    DrawStrokes(painter,
                ResultEnvelopeStrokes(p.envelope, ANALYSIS_SAMPLES, span, width, ENVELOPE_NONE),
                ResultOscY, oscBase);
}
