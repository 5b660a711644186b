#include "frontend/StationColumns.h"

#include "frontend/ColumnFit.h"
#include "frontend/FormFit.h"

#include <algorithm>
#include <numeric>

namespace nqv {

namespace {

// The least widths at 96 dpi, in the order of kStationColumns: the place and the result shrink
// most (their whole text is in a tooltip), the step keeps room for its bar, the icon, the
// hardware version and the time keep theirs.
constexpr std::array<int, kStationColumnCount> kLeast{110, 24, 130, 70, 150, 50};

} // namespace

std::array<int, kStationColumnCount> stationColumnWidths(int room, int dpi)
{
    std::vector<ColumnRoom> columns;
    for (std::size_t i = 0; i < kStationColumnCount; ++i) {
        const StationColumnSpec& spec = kStationColumns[i];
        columns.push_back(
            {scaledPixels(spec.width, dpi), scaledPixels(kLeast[i], dpi), spec.column == StationColumn::Result});
    }
    const std::vector<int> fitted = fitColumns(columns, room);
    std::array<int, kStationColumnCount> widths{};
    std::copy(fitted.begin(), fitted.end(), widths.begin());
    return widths;
}

int stationColumnsMinimumWidth() { return std::accumulate(kLeast.begin(), kLeast.end(), 0); }

CellRect barInCell(CellRect cell, int barWidth, int margin, int textHeight)
{
    const int height = cell.bottom - cell.top;
    const int vertical = std::clamp((height - textHeight - 2) / 2, 0, margin);
    const int width = std::min(barWidth, cell.right - cell.left);
    return {cell.right - width + margin, cell.top + vertical, cell.right - margin, cell.bottom - vertical};
}

} // namespace nqv
