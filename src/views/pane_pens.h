#pragma once
// Stored colours (0x00BBGGRR) and width choices turned into Qt drawing objects, only here
// where the drawing happens.
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPoint>

#include "platform/types.h"

// The top byte of a stored colour is not part of it and is ignored.
QColor ColorOf(COLORREF color);

// A solid trace pen: 2 pixels wide for a non-zero width choice ("2 dot"), else 1.
QPen TracePen(COLORREF color, int widthChoice);

// A polyline through count points with the pen's colour, its last point included (a single
// point is a dot); a pen of 2 pixels or more draws 2 pixels wide. ratio: device pixels per
// pixel of the pen, for points given in device pixels (the pen is as thick as it looks at
// ratio 1).
void DrawTrace(QPainter& painter, const QPen& pen, const QPoint* points, int count,
               qreal ratio = 1);
// How many device pixels thick a trace pen draws at ratio.
int TraceThickness(const QPen& pen, qreal ratio);
