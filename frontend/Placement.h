#pragma once
// Where a window opens: at its form position, moved just enough to lie inside the screen's work area.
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

} // namespace nqv
