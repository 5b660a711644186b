#pragma once
// Where the window opens: the form's own position where the whole window fits on the screen,
// otherwise as close to it as lets the operator see and reach every part of it.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace nqv {

// `frame` is the window's outer size (caption and borders included) and `available` the free area
// of the screen it opens on (without panels and task bars), both in the screen's device-independent
// pixels, as Qt gives them at any scale. Returns `wanted` when the frame fits there; otherwise moves
// it just enough to lie wholly inside. A frame larger than the area keeps its top left corner inside,
// so that the caption and the menu stay reachable.
QPoint placeOnScreen(QPoint wanted, QSize frame, QRect available);

} // namespace nqv
