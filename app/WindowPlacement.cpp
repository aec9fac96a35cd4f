/*
 * Places a secondary window: beside() picks a side of the anchor, and keptOn() shrinks and shifts
 * the result into the available area.
 */
#include "WindowPlacement.h"

#include <algorithm>

namespace WindowPlacement {

QRect keptOn(const QRect& frame, const QRect& available) {
    QRect kept(frame.topLeft(), frame.size().boundedTo(available.size()));
    // QRect::right() is left + width - 1, hence the + 1: with 0 to 1919 available and width 400,
    // the largest left edge is 1520.
    kept.moveLeft(std::clamp(kept.left(), available.left(), available.right() - kept.width() + 1));
    kept.moveTop(std::clamp(kept.top(), available.top(), available.bottom() - kept.height() + 1));
    return kept;
}

QRect beside(const QRect& anchor, const QSize& size, const QRect& available) {
    const QRect right(QPoint(anchor.right() + 1, anchor.top()), size);
    if (right.right() <= available.right()) return keptOn(right, available);
    const QRect left(QPoint(anchor.left() - size.width(), anchor.top()), size);
    if (left.left() >= available.left()) return keptOn(left, available);
    // No room on either side: as far right as the screen allows, over the anchor.
    return keptOn(right, available);
}

}  // namespace WindowPlacement
