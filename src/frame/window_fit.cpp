/*
 * Fits a stored window box to one of the given screen areas in three steps: bound the values,
 * choose an area, then settle size before position. The arithmetic is done in long long and
 * narrowed to int only for the result. Choosing goes from the strictest test to the loosest, so
 * some area is always found once the list is not empty.
 */
#include "frame/window_fit.h"

#include <algorithm>
#include <climits>

namespace {

long long Clamp(long long v, long long low, long long high) {
    // Should high be below low, low wins.
    return std::max(low, std::min(v, high));
}

// The overlap of the box with area, in pixels (0 when they do not meet).
long long Overlap(const CWindowBox& box, const QRect& area) {
    const long long w =
        std::min(box.left + box.width, static_cast<long long>(area.x()) + area.width()) -
        std::max(box.left, static_cast<long long>(area.x()));
    const long long h =
        std::min(box.top + box.height, static_cast<long long>(area.y()) + area.height()) -
        std::max(box.top, static_cast<long long>(area.y()));
    // Both extents must be positive: two negative ones, from a box diagonally off the area, would
    // otherwise multiply to a positive overlap.
    return w > 0 && h > 0 ? w * h : 0;
}

bool Holds(const QRect& area, long long x, long long y) {
    // The right and bottom edges are excluded, so with areas 1920 wide placed side by side from 0,
    // x = 1920 belongs to the second one only.
    return x >= area.x() && x < static_cast<long long>(area.x()) + area.width() && y >= area.y() &&
           y < static_cast<long long>(area.y()) + area.height();
}

} // namespace

QRect FitWindowRect(const CWindowBox& box, const std::vector<QRect>& areas, QSize minimum) {
    // Widths beyond any screen are cut first, so that nothing below can overflow.
    const long long limit = INT_MAX / 4;
    CWindowBox b{Clamp(box.left, -limit, limit), Clamp(box.top, -limit, limit),
                 Clamp(box.width, 0, limit), Clamp(box.height, 0, limit)};
    if (areas.empty()) {
        return QRect(0, 0, static_cast<int>(std::max<long long>(b.width, minimum.width())),
                     static_cast<int>(std::max<long long>(b.height, minimum.height())));
    }
    const QRect* area = nullptr;
    const long long cx = b.left + b.width / 2;
    const long long cy = b.top + b.height / 2;
    for (const QRect& a : areas) {
        if (Holds(a, cx, cy)) {
            area = &a;
            break;
        }
    }
    if (area == nullptr) {
        // Starting at 0 with a strict comparison leaves out areas that do not overlap, and gives a
        // tie to the earlier one.
        long long best = 0;
        for (const QRect& a : areas) {
            const long long overlap = Overlap(b, a);
            if (overlap > best) {
                best = overlap;
                area = &a;
            }
        }
    }
    if (area == nullptr) {
        area = &areas.front();
    }
    // The minimum is applied before the area's width, so the area has the last word.
    const long long w =
        std::min<long long>(std::max<long long>(b.width, minimum.width()), area->width());
    const long long h =
        std::min<long long>(std::max<long long>(b.height, minimum.height()), area->height());
    // Since w is at most the area's width, the upper bound is never below the lower. For an area
    // from 0 to 1920, a box 400 wide at 1800 moves to 1520, and one at -50 moves to 0.
    const long long x =
        Clamp(b.left, area->x(), static_cast<long long>(area->x()) + area->width() - w);
    const long long y =
        Clamp(b.top, area->y(), static_cast<long long>(area->y()) + area->height() - h);
    return QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                 static_cast<int>(h));
}
