#pragma once
// The off-screen image a pane draws into and its paint copies from, at the screen's pixel
// density so that text and traces stay sharp on a high-density screen. Drawing into it
// uses the pane's own (logical) coordinates.
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>

// An opaque image for a pane of `size` at `ratio` device pixels per pane pixel.
QImage MakeBackingImage(QSize size, qreal ratio);
// Whether image already is that image's size and density.
bool BackingFits(const QImage& image, QSize size, qreal ratio);
// Copies the part of image under rect (pane coordinates) to the same place.
void CopyBacking(QPainter& painter, const QImage& image, const QRect& rect);
