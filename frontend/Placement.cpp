#include "frontend/Placement.h"

#include <algorithm>

namespace nqv {

namespace {

// The start of a span of `size` moved into [low, high): past the far end first, then the near end,
// so that the near end wins when the span does not fit.
int shifted(int start, int size, int low, int high)
{
    start = std::min(start, high - size);
    return std::max(start, low);
}

} // namespace

ScreenRect keepOnScreen(const ScreenRect& window, const ScreenRect& workArea)
{
    const int left = shifted(window.left, window.width(), workArea.left, workArea.right);
    const int top = shifted(window.top, window.height(), workArea.top, workArea.bottom);
    return {left, top, left + window.width(), top + window.height()};
}

ScreenRect fitOnScreen(const ScreenRect& window, const ScreenRect& workArea)
{
    if (workArea.width() <= 0 || workArea.height() <= 0)
        return window;
    const int width = std::min(window.width(), workArea.width());
    const int height = std::min(window.height(), workArea.height());
    return keepOnScreen({window.left, window.top, window.left + width, window.top + height}, workArea);
}

} // namespace nqv
