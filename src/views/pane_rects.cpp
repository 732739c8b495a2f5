#include "views/pane_rects.h"

// Edges here are the first pixel inside (left, top) and the first pixel outside (right,
// bottom), as the main window lays its panes out.
namespace {

QRect FromEdges(int left, int top, int right, int bottom) {
    return QRect(left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0);
}

int RightOf(const QRect& r) {
    return r.x() + r.width();
}

int BottomOf(const QRect& r) {
    return r.y() + r.height();
}

} // namespace

QRect MainPaneRect(QRect offered) {
    return FromEdges(PANE_LEFT, offered.y(), RightOf(offered), BottomOf(offered));
}

QRect InformationPaneRect(QRect offered) {
    return FromEdges(offered.x(), offered.y(), PANE_LEFT, PANE_SPLIT);
}

QRect HistoryPaneRect(QRect offered, int rightEdge) {
    return FromEdges(offered.x(), PANE_SPLIT, rightEdge, BottomOf(offered));
}
