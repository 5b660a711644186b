#pragma once
// The widths of a list's columns in the room the list has: the stretching column takes what the
// others leave, and where the room is too small the columns that may shrink give way, in proportion
// to what each can give, down to their least widths. Only then does the list need a horizontal scroll
// bar.
#include <vector>

namespace nqv {

struct ColumnRoom {
    int width = 0;        // as wanted
    int minimum = 0;      // the least it may have (== width: never shrinks)
    bool stretch = false; // takes the room left over
};

std::vector<int> fitColumns(const std::vector<ColumnRoom>& columns, int room);

} // namespace nqv
