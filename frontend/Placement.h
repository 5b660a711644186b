#pragma once
// Where a window opens: at its form position, moved just enough to lie inside the screen's work area,
// and made smaller where it is larger than that area.
namespace nqv {

struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;  // exclusive
    int bottom = 0; // exclusive
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

// `window` shifted (never resized) to lie inside `workArea`; a window larger than the work area
// keeps its top left corner (and so its caption and menu) on the screen.
ScreenRect keepOnScreen(const ScreenRect& window, const ScreenRect& workArea);

// `window` cut to the size of `workArea` where it is larger, then shifted into it as keepOnScreen
// does: a window larger than the screen opens filling it from its top left corner. (A window of fixed
// size cut so scrolls what it holds.)
ScreenRect fitOnScreen(const ScreenRect& window, const ScreenRect& workArea);

} // namespace nqv
