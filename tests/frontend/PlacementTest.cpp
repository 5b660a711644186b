/*
 * Checks keepOnScreen, which moves a window rectangle into a work area without changing its size.
 * Each case gives the frame, the work area and the expected frame, with every frame built by at()
 * from a top-left corner and the 223 by 411 size.
 */
#include "frontend/Placement.h"

#include <gtest/gtest.h>

namespace nqv {
namespace {

// The form's frame, about as large as on Windows with its caption and menu bar.
constexpr int kW = 223, kH = 411;

ScreenRect at(int left, int top, int w = kW, int h = kH) { return {left, top, left + w, top + h}; }

TEST(KeepOnScreen, MovesTheFormJustEnoughToLieInsideTheWorkArea)
{
    struct Case {
        const char* what;
        ScreenRect window, work, expected;
    };
    // One pixel too far right: the frame's right edge is 570 + 223 = 793 against 792, so it moves
    // one pixel left, to 569.
    const Case cases[] = {
        {"fits: stays at its place", at(570, 265), {0, 0, 1920, 1040}, at(570, 265)},
        {"fits exactly at the corner", at(570, 265), {0, 0, 570 + kW, 265 + kH}, at(570, 265)},
        {"one pixel too far right", at(570, 265), {0, 0, 570 + kW - 1, 1040}, at(569, 265)},
        {"small screen: left and up", at(570, 265), {0, 0, 640, 480}, at(640 - kW, 480 - kH)},
        {"taskbar on top, work area below it", at(570, 10), {0, 40, 1920, 1080}, at(570, 40)},
        {"monitor left of the primary, the form across the edge", at(-100, 265), {-1280, 0, 0, 1024}, at(-kW, 265)},
        {"work area smaller than the form: caption and menu stay visible", at(570, 265), {0, 0, 200, 300}, at(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenRect placed = keepOnScreen(c.window, c.work);
        EXPECT_EQ(placed, c.expected);
        // Width and height are checked on every case, so only moves pass.
        EXPECT_EQ(placed.width(), kW) << "never resized";
        EXPECT_EQ(placed.height(), kH);
    }
}

} // namespace
} // namespace nqv
