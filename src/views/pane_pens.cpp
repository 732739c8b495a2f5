#include "views/pane_pens.h"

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
