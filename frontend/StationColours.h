#pragma once
// The colours of a station row: green for an update that succeeded, red for one that failed, grey
// text for one stopped before anything was sent. A row that sets its background sets its text too,
// and both follow the list's palette, light or dark, so that every row stays readable (at least
// kReadableContrast) whatever the desktop's theme.
#include "frontend/Contrast.h"
#include "frontend/StationForm.h"

#include <optional>

namespace nqv {

struct RowColours {
    std::optional<Rgb> background; // none: the list's own
    Rgb text;
};

// `paletteText` on `paletteBase` is how the list draws an ordinary row.
RowColours stationRowColours(RowTone tone, Rgb paletteText, Rgb paletteBase);

} // namespace nqv
