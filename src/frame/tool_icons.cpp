/*
 * Draws toolbar icons as vector shapes and short text through a custom icon engine that ToolIcon
 * wraps in a QIcon. Both ways of rendering end in paint(), which sets up the colours and a margin,
 * then draws either a triangle or a label. The engine holds nothing but the chosen picture, so
 * each request is drawn afresh at the size asked for and no bitmap is scaled.
 */
#include "frame/tool_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

class CToolIconEngine : public QIconEngine {
public:
    explicit CToolIconEngine(EToolPicture picture) : m_picture(picture) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // Paired with restore() below, so the caller's painter gets its own pen, brush, font and
        // hints back.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        const QColor ink = mode == QIcon::Disabled ? QColor(160, 160, 160) : QColor(0, 0, 0);
        // Triangles are filled with the brush and have no outline; DrawLabel sets a pen again
        // because text is drawn with it.
        painter->setPen(Qt::NoPen);
        painter->setBrush(ink);
        const QRectF r = QRectF(rect).adjusted(1, 1, -1, -1);
        switch (m_picture) {
        case EToolPicture::Up:
        case EToolPicture::Down:
            DrawTriangle(*painter, r, m_picture == EToolPicture::Up);
            break;
        default:
            DrawLabel(*painter, r, ink);
            break;
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new pixmap has undefined contents, so it must be cleared before painting or garbage
        // would show around the shape.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new CToolIconEngine(m_picture); }

private:
    static void DrawTriangle(QPainter& painter, const QRectF& r, bool up) {
        // Sized from the height alone: a 24-pixel-high rect leaves 22 after the margin, giving a
        // triangle 15.4 high and 19.25 wide.
        const qreal h = r.height() * 0.7;
        const qreal w = h * 1.25;
        const QPointF c = r.center();
        QPainterPath path;
        if (up) {
            path.moveTo(c.x(), c.y() - h / 2);
            path.lineTo(c.x() + w / 2, c.y() + h / 2);
            path.lineTo(c.x() - w / 2, c.y() + h / 2);
        } else {
            path.moveTo(c.x() - w / 2, c.y() - h / 2);
            path.lineTo(c.x() + w / 2, c.y() - h / 2);
            path.lineTo(c.x(), c.y() + h / 2);
        }
        path.closeSubpath();
        painter.drawPath(path);
    }

    void DrawLabel(QPainter& painter, const QRectF& r, const QColor& ink) const {
        QString text;
        switch (m_picture) {
        case EToolPicture::StartStop:
            text = "S/S";
            break;
        case EToolPicture::Menu:
            text = "M";
            break;
        case EToolPicture::Animal:
            text = "B";
            break;
        default:
            text = "SPD";
            break;
        }
        QFont font = painter.font();
        font.setBold(true);
        // With r 22 high this starts at 16 pixels (15.84 rounded); 6 is the floor, where the
        // shrinking below also stops even if the text is still too wide.
        font.setPixelSize(qMax(6, qRound(r.height() * 0.72)));
        // Shrink until the widest label fits the button.
        QFontMetricsF metrics(font);
        while (font.pixelSize() > 6 && metrics.horizontalAdvance(text) > r.width()) {
            font.setPixelSize(font.pixelSize() - 1);
            metrics = QFontMetricsF(font);
        }
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(r, Qt::AlignCenter, text);
    }

    EToolPicture m_picture;
};

} // namespace

QIcon ToolIcon(EToolPicture picture) {
    // The QIcon takes ownership of the engine and deletes it.
    return QIcon(new CToolIconEngine(picture));
}
