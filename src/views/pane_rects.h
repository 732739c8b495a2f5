#pragma once
// How each pane narrows the rectangle the main window offers it (frame client
// coordinates). The numbers are fixed pixels; they do not follow the window's size.
#include <QRect>

constexpr int PANE_LEFT = 192;  // left edge of the wave and result panes
constexpr int PANE_SPLIT = 270; // the information pane ends, the history pane starts

// The wave and result panes start at 192.
QRect MainPaneRect(QRect offered);
// The information pane ends at 192 on the right and at 270 at the bottom.
QRect InformationPaneRect(QRect offered);
// The history pane starts at 270 and ends at its right edge.
QRect HistoryPaneRect(QRect offered, int rightEdge = PANE_LEFT);
