/*
 * Paints the icon with QPainter on a transparent pixmap, a dark rounded square under a green trace
 * and a yellow arc, and gathers seven sizes of it into one QIcon.
 */
#include "app/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

QPixmap ProgramIconPixmap(int size, qreal devicePixelRatio) {
    // Allocated in device pixels but painted in logical units: size 32 at ratio 2 gives 64 by 64
    // pixels, still 32 units wide.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on the 128-unit square of the scalable icon.
    p.scale(size / 128.0, size / 128.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x10, 0x24, 0x3c));
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 16, 16);

    const QPointF trace[] = {{12, 80}, {36, 80}, {44, 56}, {52, 96},
                             {60, 40}, {68, 88}, {76, 72}, {116, 72}};
    QPen tracePen(QColor(0x3e, 0xe0, 0x7a), 6);
    tracePen.setJoinStyle(Qt::RoundJoin);
    p.setPen(tracePen);
    // The square's brush is still set here; left on, it would fill the arc below.
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(trace, static_cast<int>(std::size(trace)));

    QPainterPath arc(QPointF(16, 36));
    arc.quadTo(QPointF(64, 8), QPointF(112, 36));
    p.setPen(QPen(QColor(0xf0, 0xc0, 0x40), 5));
    p.drawPath(arc);
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(ProgramIconPixmap(size));
    }
    return icon;
}
