#pragma once

#include <QRect>
#include <QSize>

// Where a window of its own opens: beside another window (to its right, else to its left,
// else over it), and always wholly on the screen's available area, however large it is.
namespace WindowPlacement {

// The frame rectangle for a window of `size` beside `anchor`, within `available`.
QRect beside(const QRect& anchor, const QSize& size, const QRect& available);

// `frame` moved, and shrunk where it is larger, so that it lies wholly within `available`.
QRect keptOn(const QRect& frame, const QRect& available);

}  // namespace WindowPlacement
