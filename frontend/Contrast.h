#pragma once
// How readable a text colour is on a background: relative luminance and contrast ratio as the web's
// accessibility guidelines (WCAG 2) define them; 4.5:1 is the usual least for ordinary text.
namespace nqv {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr double kReadableContrast = 4.5;

// 0 for black to 1 for white.
double relativeLuminance(Rgb colour);
// From 1 (the same) to 21 (black on white), whichever of the two is the lighter.
double contrastRatio(Rgb a, Rgb b);
bool isDark(Rgb colour);
// `from` moved toward `to` by `fraction` (0: from, 1: to).
Rgb blend(Rgb from, Rgb to, double fraction);
// `preferred` where it is readable on `background`, else black or white, whichever reads better.
Rgb readableOn(Rgb background, Rgb preferred);

} // namespace nqv
