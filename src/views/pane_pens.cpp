#include "views/pane_pens.h"

#include <algorithm>
#include <cmath>

QColor ColorOf(COLORREF color) {
    return QColor(static_cast<int>(GetRValue(color)), static_cast<int>(GetGValue(color)),
                  static_cast<int>(GetBValue(color)));
}

QPen TracePen(COLORREF color, int widthChoice) {
    QPen pen(ColorOf(color));
    pen.setWidth(widthChoice != 0 ? 2 : 1);
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

int TraceThickness(const QPen& pen, qreal ratio) {
    const int width = pen.width() >= 2 ? 2 : 1;
    return std::max(1, static_cast<int>(std::lround(width * ratio)));
}

void DrawTrace(QPainter& painter, const QPen& pen, const QPoint* points, int count, qreal ratio) {
    if (count <= 0) {
        return;
    }
    QPen thin(pen);
    thin.setWidth(1);
    painter.setPen(thin);
    // A 2-pixel pen is two 1-pixel passes a pixel apart on the diagonal, which thickens
    // steep and flat strokes alike; the wide-line stroker costs twice as much per packet
    // and three times as much per full sweep.
    const int passes = TraceThickness(pen, ratio);
    for (int d = 0; d < passes; ++d) {
        painter.translate(d, d);
        painter.drawPolyline(points, count);
        painter.drawPoint(points[count - 1]); // a polyline leaves its last point out
        painter.translate(-d, -d);
    }
}
