/*
 * Converts Qt's point, size and rectangle into the edge-based rectangles that keepOnScreen takes,
 * and turns its answer back into a top left corner.
 */
#include "app/WindowPlacement.h"

#include "frontend/Placement.h"

namespace nqv {

QPoint placeOnScreen(QPoint wanted, QSize frame, QRect available)
{
    // An area with no width or height, as Qt gives for no screen, leaves the wanted position
    // unchanged.
    if (!available.isValid())
        return wanted;
    // The rule both windows follow, in Qt's terms.
    const ScreenRect placed =
        keepOnScreen({wanted.x(), wanted.y(), wanted.x() + frame.width(), wanted.y() + frame.height()},
                     {available.left(), available.top(), available.left() + available.width(),
                      available.top() + available.height()});
    return {placed.left, placed.top};
}

} // namespace nqv
