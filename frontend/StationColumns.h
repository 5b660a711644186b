#pragma once
// The station list's columns in the room its window has: as wide as kStationColumns says (scaled to
// the screen's density) where there is room, the result taking what is left over; narrower down to
// their least widths where the window is narrower (a small screen at a large scale), so that the time
// stays on the screen and the list needs no horizontal scroll bar.
#include "frontend/StationForm.h"

#include <array>

namespace nqv {

// `room`: the list's inner width in the window's pixels; `dpi`: the screen's (96 where the toolkit
// works in device-independent pixels).
std::array<int, kStationColumnCount> stationColumnWidths(int room, int dpi);

// The least inner width at which no column is below its least width, at 96 dpi.
int stationColumnsMinimumWidth();

struct CellRect {
    int left = 0;
    int top = 0;
    int right = 0;  // exclusive
    int bottom = 0; // exclusive
    bool operator==(const CellRect&) const = default;
};

// Where a row's bar goes in the cell of its step (the step's name at its left): at the right, at most
// `barWidth` wide, `margin` clear of the cell's edges, but never lower than its percentage needs
// (`textHeight`, with the bar's frame above and below it), so that a large font is not cut.
CellRect barInCell(CellRect cell, int barWidth, int margin, int textHeight);

} // namespace nqv
