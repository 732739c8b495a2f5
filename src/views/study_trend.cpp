/*
 * Turns a study's computed figures into a trend plot and paints it. MakeTrend reduces the figures
 * to series of points with colours and bar lengths, and the other functions work from that plot
 * alone. Painting, locating a point and hit testing each derive the layout anew from the plot and
 * a width and height, so they agree with each other just when they are given the same size. No
 * state is kept between calls.
 */
#include "views/study_trend.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "study/study_days.h"

namespace {

// Colours told apart on screen and on paper, also by most colour-blind readers.
const QColor kPalette[] = {QColor(31, 119, 180),  QColor(255, 127, 14),  QColor(44, 160, 44),
                           QColor(214, 39, 40),   QColor(148, 103, 189), QColor(140, 86, 75),
                           QColor(227, 119, 194), QColor(127, 127, 127), QColor(188, 189, 34),
                           QColor(23, 190, 207)};
constexpr int kPaletteSize = sizeof kPalette / sizeof kPalette[0];

// Rounds span / ticks up to 1, 2, 5 or 10 times a power of ten, which gives round axis numbers. A
// span of 44 over 9 ticks is 4.89 a tick; the power is 1, and the first multiple not below 4.89 is
// 5.
double NiceStep(double span, int ticks) {
    if (span <= 0) {
        // A plot without days asks with a span of 0, which has no finite logarithm.
        return 1;
    }
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    // Reached only when rounding in the logarithm leaves 10 * power just below raw.
    return 10 * power;
}

// The decimals follow the step, so neighbouring axis numbers differ in print: a step of 5 prints
// "120", a step of 0.5 prints "120.5", and a step below 0.1 gets two decimals.
QString Number(double v, double step) {
    return QString::number(v, 'f', step < 1 ? (step < 0.1 ? 2 : 1) : 0);
}

// Where everything sits in a drawing of width x height.
struct CFrame {
    double s = 1; // scale of fonts, pens and margins
    QRectF plot;
    double y0 = 0, y1 = 1, yStep = 1;
    int xStep = 1;
    QRectF legend;
    // The days share the plot's width as equal columns, with a number in the middle of its column:
    // 4 days over 400 pixels put day 1 at 50 and day 2 at 150. Half numbers are column edges, 0.5
    // the left end and 4.5 the right, which the shading in DrawTrend relies on. The max avoids a
    // division by zero in a plot without days.
    double X(const CTrendPlot& p, double number) const {
        const int n = std::max(1, p.dayCount);
        return plot.left() + (number - 0.5) / n * plot.width();
    }
    // Subtracted from the bottom because painter coordinates grow downwards. y1 must be above y0,
    // which FrameOf ensures.
    double Y(double v) const { return plot.bottom() - (v - y0) / (y1 - y0) * plot.height(); }
};

CFrame FrameOf(const CTrendPlot& p, int width, int height) {
    CFrame f;
    // The tighter of the two ratios decides: 1800 x 1350 gives 2 and 3, so 2. Drawings below 900 x
    // 450 stay at 1, which keeps the text readable and lets the plot shrink instead.
    f.s = std::clamp(std::min(width / 900.0, height / 450.0), 1.0, 4.0);
    const double legendWidth = p.series.empty() ? 0 : 170 * f.s;
    // The margins leave room for the value numbers and unit on the left and the day numbers and
    // caption below. The floor of 10 keeps the plot's size positive when the drawing is smaller
    // than its margins.
    f.plot = QRectF(70 * f.s, 16 * f.s, std::max(10.0, width - 70 * f.s - 16 * f.s - legendWidth),
                    std::max(10.0, height - 16 * f.s - 52 * f.s));
    f.legend =
        QRectF(f.plot.right() + 12 * f.s, f.plot.top(), legendWidth - 12 * f.s, f.plot.height());
    // The range starts inverted, so lo > hi after the loops means that no series has a point. Bars
    // count towards the range, so their ends fit into the plot as well.
    double lo = 1e300, hi = -1e300;
    for (const CTrendSeries& series : p.series) {
        for (const CTrendPoint& pt : series.points) {
            lo = std::min(lo, pt.y - pt.bar);
            hi = std::max(hi, pt.y + pt.bar);
        }
    }
    if (lo > hi) {
        lo = 0;
        hi = p.value == SV_RATE ? 800 : 200;
    }
    // The padding is at least one unit, so a single point without a bar still gives a range of 2
    // rather than 0.
    const double pad = std::max(1.0, (hi - lo) * 0.05);
    lo -= pad;
    hi += pad;
    // Aims at a grid line every 40 scaled pixels, then widens the range outwards to whole steps.
    // At 900 x 450 the plot is 382 high, so 9 ticks; values from 100 to 140 are padded to 98 to
    // 142, the step is 5, and the axis runs from 95 to 145.
    f.yStep = NiceStep(hi - lo, std::max(3, static_cast<int>(f.plot.height() / (40 * f.s))));
    f.y0 = std::floor(lo / f.yStep) * f.yStep;
    f.y1 = std::ceil(hi / f.yStep) * f.yStep;
    if (f.y1 <= f.y0) {
        f.y1 = f.y0 + f.yStep;
    }
    // Allows 36 scaled pixels to a day number. With room for 17, 60 days give 3.5 and a step of 5,
    // while 7 days give 0.5, which truncates to 0 and is raised to 1.
    const int maxLabels = std::max(2, static_cast<int>(f.plot.width() / (36 * f.s)));
    f.xStep = std::max(1, static_cast<int>(NiceStep(p.dayCount, maxLabels)));
    return f;
}

// Decides which of an animal's days are drawn in its own line. Training days are drawn whatever
// the verdict, data days only when both the day and the animal are accepted, so an animal that is
// not accepted shows at most its training days.
bool Enters(const CDayFigures& d, const CAnimalFigures& a) {
    return d.training || (d.accepted && a.accepted);
}

} // namespace

QString TrendValueName(int value) {
    static const char* const kNames[SV_COUNT] = {"SBP", "MBP", "DBP", "Pulse rate"};
    return kNames[std::clamp(value, 0, SV_COUNT - 1)];
}

QString TrendValueUnit(int value) {
    return value == SV_RATE ? "bpm" : "mmHg";
}

// Expects figures.days in ascending order, since its first and last entries give the range. Days
// without readings inside the range count too: days 10, 11 and 14 give a dayCount of 5, with
// points at numbers 1, 2 and 5.
CTrendPlot MakeTrend(const CStudyFigures& figures, int value, ETrendLines lines, ETrendBars bars) {
    CTrendPlot p;
    p.value = std::clamp(value, 0, SV_COUNT - 1);
    p.lines = lines;
    p.bars = bars;
    // front() and back() need at least one day. The plot returned here has no series, and
    // DrawTrend still paints its axes.
    if (figures.days.empty()) {
        return p;
    }
    const auto v = static_cast<std::size_t>(p.value);
    p.firstDay = figures.days.front();
    p.dayCount = figures.days.back() - p.firstDay + 1;
    p.training.assign(static_cast<std::size_t>(p.dayCount), {0, 0});
    for (const CAnimalFigures& a : figures.animals) {
        for (const CDayFigures& d : a.days) {
            // Each animal's day must lie between the study's first and last day, or this index
            // leaves the vector. Animals are tallied here whether accepted or not.
            auto& t = p.training[static_cast<std::size_t>(d.day - p.firstDay)];
            ++t.first;
            t.second += d.training;
        }
    }
    // A single value has no spread, so its bar is 0, which DrawTrend takes as no bar.
    const auto bar = [bars](const CStudyStat& st) {
        return st.n < 2 ? 0.0 : bars == TREND_SD ? st.sd : st.sem;
    };
    int colour = 0;
    if (lines == TREND_ANIMALS) {
        for (const CAnimalFigures& a : figures.animals) {
            CTrendSeries series;
            series.name = "Animal " + a.animal;
            // The colour goes by the animal's place in the figures, and a series is added even
            // when it stays empty. An animal therefore keeps its colour when another value is
            // shown. After ten lines the colours repeat.
            series.color = kPalette[colour++ % kPaletteSize];
            series.dashed = !a.accepted;
            for (const CDayFigures& d : a.days) {
                if (Enters(d, a) && d.values[v].n > 0) {
                    series.points.push_back({d.day, d.day - p.firstDay + 1, d.values[v].mean,
                                             bar(d.values[v]), d.values[v].n, d.training});
                }
            }
            p.series.push_back(std::move(series));
        }
        return p;
    }
    for (const CGroupFigures& g : figures.groups) {
        CTrendSeries series;
        series.name = g.name;
        series.color = kPalette[colour++ % kPaletteSize];
        for (std::size_t d = 0; d < figures.days.size() && d < g.byDay.size(); ++d) {
            const CStudyStat& st = g.byDay[d][v];
            if (st.n == 0) {
                continue;
            }
            // A group's day is a training day when it is one for every animal of the group
            // measured that day.
            bool training = true;
            // The group lists its animals as indices into figures.animals. An animal without
            // readings that day has no say, hence the null test.
            for (int i : g.animals) {
                const CDayFigures* f =
                    figures.animals[static_cast<std::size_t>(i)].Day(figures.days[d]);
                training = training && (f == nullptr || f->training);
            }
            series.points.push_back({figures.days[d], figures.days[d] - p.firstDay + 1, st.mean,
                                     bar(st), st.n, training});
        }
        p.series.push_back(std::move(series));
    }
    return p;
}

// Paints from back to front: background, shading, grid, axes, lines with their markers, legend. A
// later step covers an earlier one, so the order matters. The caller gets its painter back with
// pen, font and clipping as they were.
void DrawTrend(QPainter& painter, const CTrendPlot& p, int width, int height) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(QRect(0, 0, width, height), Qt::white);
    const CFrame f = FrameOf(p, width, height);
    QFont font = painter.font();
    font.setBold(false);
    font.setPixelSize(static_cast<int>(std::lround(12 * f.s)));
    painter.setFont(font);
    const QFontMetricsF metrics(font);

    // Training days: dark where every animal measured trains, light where some do; days of
    // one kind side by side as one band.
    const auto shade = [&p](int i) {
        const auto [animals, training] = p.training[static_cast<std::size_t>(i)];
        return training == 0 ? 0 : training == animals ? 2 : 1;
    };
    // Joins days of equal shade into one rectangle, which avoids seams between neighbours. Index i
    // is day number i + 1, so its column starts at i + 0.5, and the last day of the run, number
    // end, closes at end + 0.5.
    for (int i = 0; i < p.dayCount;) {
        int end = i + 1;
        while (end < p.dayCount && shade(end) == shade(i)) {
            ++end;
        }
        if (shade(i) != 0) {
            const QRectF band(f.X(p, i + 0.5), f.plot.top(), f.X(p, end + 0.5) - f.X(p, i + 0.5),
                              f.plot.height());
            painter.fillRect(band, shade(i) == 2 ? QColor(218, 218, 218) : QColor(236, 236, 236));
        }
        i = end;
    }

    // The value axis with its grid, numbers and unit.
    painter.setPen(QPen(QColor(0, 0, 0, 40), f.s));
    // Repeated adding gathers rounding errors; the half step of slack makes sure the line at y1 is
    // still drawn.
    for (double v = f.y0; v <= f.y1 + f.yStep / 2; v += f.yStep) {
        painter.drawLine(QPointF(f.plot.left(), f.Y(v)), QPointF(f.plot.right(), f.Y(v)));
    }
    painter.setPen(QPen(Qt::black, f.s));
    painter.drawRect(f.plot);
    for (double v = f.y0; v <= f.y1 + f.yStep / 2; v += f.yStep) {
        const double y = f.Y(v);
        painter.drawLine(QPointF(f.plot.left() - 5 * f.s, y), QPointF(f.plot.left(), y));
        painter.drawText(QRectF(0, y - 10 * f.s, f.plot.left() - 8 * f.s, 20 * f.s),
                         Qt::AlignRight | Qt::AlignVCenter, Number(v, f.yStep));
    }
    // The inner save and restore confine the rotation to the unit text, so the day axis below is
    // drawn upright.
    painter.save();
    painter.translate(14 * f.s, f.plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-f.plot.height() / 2, -10 * f.s, f.plot.height(), 20 * f.s),
                     Qt::AlignCenter,
                     TrendValueName(p.value) + " (" + TrendValueUnit(p.value) + ")");
    painter.restore();

    // The day axis.
    for (int n = 1; n <= p.dayCount; ++n) {
        // Counting from n - 1 gives day 1 a number at any step: a step of 5 labels 1, 6 and 11.
        if ((n - 1) % f.xStep != 0) {
            continue;
        }
        const double x = f.X(p, n);
        painter.drawLine(QPointF(x, f.plot.bottom()), QPointF(x, f.plot.bottom() + 5 * f.s));
        painter.drawText(QRectF(x - 30 * f.s, f.plot.bottom() + 6 * f.s, 60 * f.s, 18 * f.s),
                         Qt::AlignHCenter | Qt::AlignTop, QString::number(n));
    }
    painter.drawText(QRectF(f.plot.left(), f.plot.bottom() + 24 * f.s, f.plot.width(), 20 * f.s),
                     Qt::AlignHCenter | Qt::AlignTop,
                     p.dayCount > 0 ? QString("Study day (day 1 = %1)")
                                          .arg(QString::fromStdString(StudyDayText(p.firstDay)))
                                    : QString("Study day"));

    bool any = false;
    // The clip is one pen width wider than the plot, so strokes lying on the frame are not cut in
    // half. It must be lifted before the legend, which lies outside the plot.
    painter.setClipRect(f.plot.adjusted(-f.s, -f.s, f.s, f.s));
    for (const CTrendSeries& series : p.series) {
        QPen pen(series.color, 1.6 * f.s);
        pen.setStyle(series.dashed ? Qt::DashLine : Qt::SolidLine);
        QPainterPath line;
        // Neighbouring points are joined whatever the gap in days, so a day without a point is
        // bridged by a straight line.
        for (std::size_t i = 0; i < series.points.size(); ++i) {
            const QPointF at(f.X(p, series.points[i].number), f.Y(series.points[i].y));
            i == 0 ? line.moveTo(at) : line.lineTo(at);
        }
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(line);
        painter.setPen(QPen(series.color, 1.2 * f.s));
        for (const CTrendPoint& pt : series.points) {
            any = true;
            const double x = f.X(p, pt.number);
            if (pt.bar > 0) {
                const double cap = 3 * f.s;
                painter.drawLine(QPointF(x, f.Y(pt.y - pt.bar)), QPointF(x, f.Y(pt.y + pt.bar)));
                painter.drawLine(QPointF(x - cap, f.Y(pt.y - pt.bar)),
                                 QPointF(x + cap, f.Y(pt.y - pt.bar)));
                painter.drawLine(QPointF(x - cap, f.Y(pt.y + pt.bar)),
                                 QPointF(x + cap, f.Y(pt.y + pt.bar)));
            }
            // Training points are hollow. The fill is white rather than none so that the line does
            // not show through.
            painter.setBrush(pt.training ? QBrush(Qt::white) : QBrush(series.color));
            painter.drawEllipse(QPointF(x, f.Y(pt.y)), 3.2 * f.s, 3.2 * f.s);
        }
    }
    painter.setClipping(false);
    if (!any) {
        painter.setPen(Qt::darkGray);
        painter.drawText(f.plot, Qt::AlignCenter, "No figures to plot");
    }

    // The legend: each line, the bars and the shading.
    if (!p.series.empty()) {
        const double row = metrics.height() * 1.25;
        double y = f.legend.top();
        // Writes one row and moves y down, so the sample of a row must be painted before its entry
        // call. It also leaves the pen black, which is why each series sets its own pen again.
        const auto entry = [&](const QString& text) {
            painter.setPen(Qt::black);
            painter.drawText(
                QRectF(f.legend.left() + 26 * f.s, y, f.legend.width() - 26 * f.s, row),
                Qt::AlignLeft | Qt::AlignVCenter,
                metrics.elidedText(text, Qt::ElideRight, f.legend.width() - 26 * f.s));
            y += row;
        };
        painter.fillRect(QRectF(f.legend.left(), y + row * 0.2, 20 * f.s, row * 0.6),
                         QColor(218, 218, 218));
        entry("training day");
        painter.setPen(Qt::black);
        entry(QString("bars: ") + (p.bars == TREND_SD ? "SD" : "SEM"));
        // Keeps one row back for the "and N more" line, unless the series fit exactly. With 8 rows
        // left room is 7: 8 series are all shown, while 12 series show 7 and "and 5 more".
        const int room = std::max(0, static_cast<int>((f.legend.bottom() - y) / row) - 1);
        const int shown = static_cast<int>(p.series.size()) <= room + 1
                              ? static_cast<int>(p.series.size())
                              : room;
        for (int i = 0; i < shown; ++i) {
            const CTrendSeries& series = p.series[static_cast<std::size_t>(i)];
            QPen pen(series.color, 2 * f.s);
            pen.setStyle(series.dashed ? Qt::DashLine : Qt::SolidLine);
            painter.setPen(pen);
            painter.drawLine(QPointF(f.legend.left(), y + row / 2),
                             QPointF(f.legend.left() + 20 * f.s, y + row / 2));
            entry(QString::fromStdString(series.name) + (series.dashed ? " (not accepted)" : ""));
        }
        if (shown < static_cast<int>(p.series.size())) {
            entry(QString("and %1 more").arg(static_cast<int>(p.series.size()) - shown));
        }
    }
    painter.restore();
}

// An index out of range throws std::out_of_range here, whereas TrendPointText answers with an
// empty text.
QPointF TrendPointPosition(const CTrendPlot& p, int width, int height, int series, int point) {
    const CFrame f = FrameOf(p, width, height);
    const CTrendPoint& pt =
        p.series.at(static_cast<std::size_t>(series)).points.at(static_cast<std::size_t>(point));
    return {f.X(p, pt.number), f.Y(pt.y)};
}

// Finds the nearest point within 7 scaled pixels by comparing squared distances. Of points equally
// near the later one wins, which is also the one painted on top.
std::optional<std::pair<int, int>> TrendHit(const CTrendPlot& p, int width, int height, double x,
                                            double y) {
    const CFrame f = FrameOf(p, width, height);
    const double reach = 7 * f.s;
    double best = reach * reach;
    std::optional<std::pair<int, int>> hit;
    for (std::size_t s = 0; s < p.series.size(); ++s) {
        const auto& points = p.series[s].points;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double dx = f.X(p, points[i].number) - x;
            const double dy = f.Y(points[i].y) - y;
            if (dx * dx + dy * dy <= best) {
                best = dx * dx + dy * dy;
                hit = std::make_pair(static_cast<int>(s), static_cast<int>(i));
            }
        }
    }
    return hit;
}

QString TrendPointText(const CTrendPlot& p, int series, int point) {
    if (series < 0 || series >= static_cast<int>(p.series.size())) {
        return {};
    }
    const CTrendSeries& s = p.series[static_cast<std::size_t>(series)];
    if (point < 0 || point >= static_cast<int>(s.points.size())) {
        return {};
    }
    const CTrendPoint& pt = s.points[static_cast<std::size_t>(point)];
    QString text = QString("%1, day %2 (%3)%4: %5 %6")
                       .arg(QString::fromStdString(s.name))
                       .arg(pt.number)
                       .arg(QString::fromStdString(StudyDayText(pt.day)))
                       .arg(pt.training ? ", training" : "")
                       .arg(TrendValueName(p.value))
                       .arg(pt.y, 0, 'f', 1);
    // The same limit as for the bars in MakeTrend: one value shows no spread, while two equal
    // values do show one of 0.0.
    if (pt.n >= 2) {
        text += QString(" \u00b1 %1").arg(pt.bar, 0, 'f', 1);
    }
    text += " " + TrendValueUnit(p.value);
    if (pt.n >= 2) {
        text += p.bars == TREND_SD ? " (SD)" : " (SEM)";
    }
    text += QString(", n = %1 %2")
                .arg(pt.n)
                .arg(p.lines == TREND_GROUPS ? (pt.n == 1 ? "animal" : "animals")
                                             : (pt.n == 1 ? "reading" : "readings"));
    return text;
}
