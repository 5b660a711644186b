/*
 * Computes WCAG 2 relative luminance from sRGB channels and contrast ratios from it. isDark and
 * readableOn compare colours against pure black and white. blend mixes the raw sRGB channel
 * values, not linear light.
 */
#include "frontend/Contrast.h"

#include <algorithm>
#include <cmath>

namespace nqv {

namespace {

double linear(int channel)
{
    const double c = std::clamp(channel, 0, 255) / 255.0;
    // The standard sRGB decoding curve. Channels outside 0..255 are clamped first.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(Rgb colour)
{
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

double contrastRatio(Rgb a, Rgb b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The 0.05 added to both sides keeps black from dividing by zero: white on black gives 1.05 /
    // 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A colour counts as dark when white stands out more on it than black does.
bool isDark(Rgb colour) { return contrastRatio(colour, {0, 0, 0}) < contrastRatio(colour, {255, 255, 255}); }

Rgb blend(Rgb from, Rgb to, double fraction)
{
    const auto mix = [fraction](int a, int b) { return int(std::lround(a + (b - a) * fraction)); };
    return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
}

Rgb readableOn(Rgb background, Rgb preferred)
{
    if (contrastRatio(preferred, background) >= kReadableContrast)
        return preferred;
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    // On a tie, black is chosen.
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

} // namespace nqv
