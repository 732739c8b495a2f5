#pragma once
// Stored colours (0x00BBGGRR) and width choices turned into Qt drawing objects, only here
// where the drawing happens.
#include <QColor>
#include <QPen>

#include "platform/types.h"

// The top byte of a stored colour is not part of it and is ignored.
QColor ColorOf(COLORREF color);

// A solid trace pen: 2 pixels wide for a non-zero width choice ("2 dot"), else 1.
QPen TracePen(COLORREF color, int widthChoice);
