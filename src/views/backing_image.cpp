/*
 * Makes, checks and copies a pane's off-screen image; creation and fit check share one size
 * calculation, so a fresh image fits until the pane's size or ratio changes.
 */
#include "views/backing_image.h"

#include <cmath>

namespace {

// Rounded up: 101 pane pixels at ratio 1.5 make 152 device pixels.
QSize DeviceSize(QSize size, qreal ratio) {
    return QSize(static_cast<int>(std::ceil(size.width() * ratio)),
                 static_cast<int>(std::ceil(size.height() * ratio)));
}

} // namespace

QImage MakeBackingImage(QSize size, qreal ratio) {
    QImage image(DeviceSize(size, ratio), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    return image;
}

bool BackingFits(const QImage& image, QSize size, qreal ratio) {
    return !image.isNull() && image.devicePixelRatio() == ratio &&
           image.size() == DeviceSize(size, ratio);
}

void CopyBacking(QPainter& painter, const QImage& image, const QRect& rect) {
    const qreal r = image.devicePixelRatio();
    painter.drawImage(QRectF(rect), image,
                      QRectF(rect.x() * r, rect.y() * r, rect.width() * r, rect.height() * r));
}
