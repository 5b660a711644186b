#include "frontend/StationColours.h"

namespace nqv {

namespace {

// The tints on a light list and on a dark one.
constexpr Rgb kOkLight{0xC8, 0xF0, 0xC8}, kOkDark{0x1E, 0x50, 0x20};
constexpr Rgb kFailedLight{0xF4, 0xC0, 0xC0}, kFailedDark{0x6A, 0x20, 0x20};

// The text moved toward the background as far as it stays readable: greyed, not faded away.
Rgb greyed(Rgb text, Rgb base)
{
    for (double fraction = 0.4; fraction > 0; fraction -= 0.05) {
        const Rgb grey = blend(text, base, fraction);
        if (contrastRatio(grey, base) >= kReadableContrast)
            return grey;
    }
    return readableOn(base, text);
}

} // namespace

RowColours stationRowColours(RowTone tone, Rgb paletteText, Rgb paletteBase)
{
    const bool dark = isDark(paletteBase);
    switch (tone) {
    case RowTone::Running: break;
    case RowTone::Ok: {
        const Rgb background = dark ? kOkDark : kOkLight;
        return {background, readableOn(background, paletteText)};
    }
    case RowTone::Failed: {
        const Rgb background = dark ? kFailedDark : kFailedLight;
        return {background, readableOn(background, paletteText)};
    }
    case RowTone::Stopped: return {std::nullopt, greyed(paletteText, paletteBase)};
    }
    return {std::nullopt, readableOn(paletteBase, paletteText)};
}

} // namespace nqv
