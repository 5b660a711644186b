#include "app/WindowPlacement.h"

#include <algorithm>

namespace nqv {

namespace {

int placeAlong(int wanted, int length, int areaStart, int areaLength)
{
    const int lastStart = areaStart + areaLength - length; // the frame's end on the area's end
    return std::max(std::min(wanted, lastStart), areaStart);
}

} // namespace

QPoint placeOnScreen(QPoint wanted, QSize frame, QRect available)
{
    if (!available.isValid())
        return wanted;
    return {placeAlong(wanted.x(), frame.width(), available.x(), available.width()),
            placeAlong(wanted.y(), frame.height(), available.y(), available.height())};
}

} // namespace nqv
