/*
 * Lays out and paints a recording with a pressure scale at its left and a time scale below it.
 * ReviewAxes computes all tick positions in the coordinates of the whole drawing, using the same
 * geometry functions as the recording, so ticks and traces agree. DrawReviewRecording then draws
 * the recording shifted and clipped into the plot, and afterwards the axes in the margins. Fonts,
 * bands and axis lines grow with one scale, while the recording inside is drawn at ratio 1.
 */
#include "views/review_axes.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "device/packets.h"
#include "views/pane_pens.h"
#include "views/recording_picture.h"
#include "views/result_geometry.h"

namespace {

constexpr int kLeft = 46;         // the pressure scale's band, pixels at scale 1
constexpr int kBottom = 26;       // the time scale's band
constexpr int kCountsPerMmHg = 2; // a pressure count is 0.5 mmHg

} // namespace

CReviewAxes ReviewAxes(int width, int height, int lastIndex) {
    CReviewAxes a;
    // The tighter side decides, within 1 to 4: 900 x 420 gives 1.2, so the bands are 55 and 31
    // pixels and the plot is 845 x 389.
    a.scale = std::clamp(std::min(width / 700.0, height / 350.0), 1.0, 4.0);
    const int left = static_cast<int>(std::lround(kLeft * a.scale));
    const int bottom = static_cast<int>(std::lround(kBottom * a.scale));
    // A drawing smaller than its bands gets an empty plot, not a negative one.
    a.plot = QRect(left, 0, std::max(0, width - left), std::max(0, height - bottom));
    const int pressHeight = ResultPressHeight(a.plot.height());
    for (int mmHg = 0;; mmHg += 50) {
        const int y = ResultPressY(mmHg * kCountsPerMmHg, pressHeight);
        // y falls with each step, so this also ends the loop; in an empty plot it stops before the
        // first label. With a plot 389 high the pressure height is 233: 300 mmHg lies at 34 and is
        // kept, 350 at 0 is not.
        if (y < 7 * a.scale) { // its label would be cut at the top
            break;
        }
        a.pressure.push_back({a.plot.top() + y, QString::number(mmHg)});
    }
    const int span = ResultSpan(lastIndex);
    const double seconds = static_cast<double>(span) / MONITOR_SAMPLE_RATE;
    // About one label every 60 pixels.
    const double room = a.plot.width() / (60.0 * a.scale);
    int step = 1;
    for (int s : {1, 2, 5, 10}) {
        step = s;
        // The first step whose labels fit wins. For 22 seconds and room for 11.7 labels, 1 is too
        // dense and 2 gives 11. If none fits, 10 remains.
        if (seconds / s <= room) {
            break;
        }
    }
    for (int s = 0; s * MONITOR_SAMPLE_RATE <= span; s += step) {
        const int x = a.plot.left() + ResultColumn(a.plot.width(), s * MONITOR_SAMPLE_RATE, span);
        // A second exactly at the span falls one column past the plot, as right() is the last
        // column inside.
        if (x > a.plot.right()) {
            break;
        }
        a.time.push_back({x, QString::number(s)});
    }
    a.endX = a.plot.left() + ResultColumn(a.plot.width(), lastIndex, span);
    a.endLabel =
        QString("end %1 s").arg(static_cast<double>(lastIndex) / MONITOR_SAMPLE_RATE, 0, 'f', 1);
    return a;
}

void DrawReviewRecording(QPainter& painter, const CRecordingPicture& picture,
                         const CRecordingPens& pens, int width, int height) {
    const CReviewAxes a = ReviewAxes(width, height, picture.lastWrittenIndex);
    // White for the margins; the plot gets the pens' own background from DrawRecording.
    painter.fillRect(QRect(0, 0, width, height), Qt::white);
    painter.save();
    painter.translate(a.plot.topLeft());
    // Set after the translation, because the clip is given in the shifted coordinates. It keeps
    // strokes such as the markers, which run down to y = height, out of the time scale.
    painter.setClipRect(QRect(QPoint(0, 0), a.plot.size()));
    DrawRecording(painter, picture, pens, a.plot.width(), a.plot.height());
    // The axes below use coordinates of the whole drawing, so shift and clip must be gone by here.
    painter.restore();

    QFont font = painter.font();
    font.setPixelSize(static_cast<int>(std::lround(11 * a.scale)));
    painter.setFont(font);
    const int tick = static_cast<int>(std::lround(5 * a.scale));
    const int text = static_cast<int>(std::lround(14 * a.scale));
    // Lines as filled rectangles wholly outside the plot, whatever the scale.
    const int lw = std::max(1, static_cast<int>(std::lround(a.scale)));
    const int band = a.plot.bottom() + 1 + lw; // the time scale's labels start below its ticks
    painter.setPen(Qt::black);
    // The extra lw of height fills the corner where the two axis lines meet.
    painter.fillRect(QRect(a.plot.left() - lw, a.plot.top(), lw, a.plot.height() + lw), Qt::black);
    painter.fillRect(QRect(a.plot.left() - lw, a.plot.bottom() + 1, a.plot.width() + lw, lw),
                     Qt::black);
    for (const CAxisTick& t : a.pressure) {
        painter.fillRect(QRect(a.plot.left() - lw - tick, t.at - lw / 2, tick, lw), Qt::black);
        painter.drawText(QRect(0, t.at - text / 2, a.plot.left() - tick - 3, text),
                         Qt::AlignRight | Qt::AlignVCenter, t.label);
    }
    painter.drawText(QRect(2, band + tick, a.plot.left() - 4, text), Qt::AlignLeft | Qt::AlignTop,
                     "mmHg");
    // The recording's end, on the time scale: a longer tick and its time, in the band so that
    // the recording itself is drawn exactly as the result pane draws it.
    const QColor endColor(220, 100, 0);
    const QFontMetrics metrics(font);
    const int endWidth = metrics.horizontalAdvance(a.endLabel) + 4;
    // The end label stands right of its tick if it fits, else left: with the plot's right edge at
    // 899, endX 850 and a width of 60 it would reach 914, so it starts at 786.
    const bool right = a.endX + 4 + endWidth <= a.plot.right();
    const QRect endRect = right ? QRect(a.endX + 4, band + tick, endWidth, text)
                                : QRect(a.endX - 4 - endWidth, band + tick, endWidth, text);
    for (const CAxisTick& t : a.time) {
        painter.fillRect(QRect(t.at - lw / 2, band, lw, tick), Qt::black);
        const QRect label(t.at - 3 * text, band + tick, 6 * text, text);
        const int width = metrics.horizontalAdvance(t.label);
        // The label's box is far wider than its digits, so the overlap test uses the text's real
        // width and 2 pixels on each side. On overlap the number gives way, but its tick stays.
        const QRect ink(t.at - width / 2 - 2, label.top(), width + 4, text);
        if (!ink.intersects(endRect)) {
            painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, t.label);
        }
    }
    painter.drawText(QRect(a.plot.right() - 4 * text, band + tick, 4 * text, text),
                     Qt::AlignRight | Qt::AlignTop, "s");
    // Painted after the time ticks to lie over them. At scale 1 it reaches 18 pixels below the
    // plot, an ordinary tick 6.
    painter.fillRect(QRect(a.endX - lw, a.plot.bottom() + 1, 2 * lw, lw + 2 * tick + text / 2),
                     endColor);
    painter.setPen(endColor);
    painter.drawText(endRect, (right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop, a.endLabel);
}
