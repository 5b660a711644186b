/*
 * Shares a list's room among its columns. When the wanted widths fit, the first stretching column
 * takes the surplus. Otherwise each column gives up part of the excess, in proportion to what it
 * can give above its minimum.
 */
#include "frontend/ColumnFit.h"

#include <algorithm>
#include <cstdint>

namespace nqv {

std::vector<int> fitColumns(const std::vector<ColumnRoom>& columns, int room)
{
    std::vector<int> widths;
    int wanted = 0, canGive = 0;
    for (const ColumnRoom& c : columns) {
        widths.push_back(c.width);
        wanted += c.width;
        canGive += std::max(0, c.width - c.minimum);
    }
    if (wanted <= room) {
        const auto stretching =
            std::find_if(columns.begin(), columns.end(), [](const ColumnRoom& c) { return c.stretch; });
        if (stretching != columns.end())
            widths[std::size_t(stretching - columns.begin())] += room - wanted;
        return widths;
    }
    // The excess is capped at what all columns can give together, so no width goes below its
    // minimum. Whatever is left over is the width the list must scroll.
    const int excess = std::min(wanted - room, canGive);
    int given = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int can = std::max(0, columns[i].width - columns[i].minimum);
        // The share of the excess, rounded up so that the sum reaches it; never past what it can give.
        const int share = canGive > 0 ? int((std::int64_t(excess) * can + canGive - 1) / canGive) : 0;
        // The `excess - given` cap stops rounding up from overshooting: widths 100/min 80 and
        // 60/min 50 in room 140 give an excess of 20 and shares 14 and 7, so the second gives only
        // 6.
        const int give = std::min({share, can, excess - given});
        widths[i] -= give;
        given += give;
    }
    return widths;
}

} // namespace nqv
