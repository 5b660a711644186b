#pragma once
// The form's boxes on a screen of any density. At 96 dots per inch they are the form's own rectangles
// (FormLayout.h), to the pixel. Elsewhere a box is the rectangle scaled, made wider or taller where
// the text it shows, measured by the toolkit in the font it draws with, needs more: fonts do not grow
// in a straight line with the density, so a box scaled from a 96-dpi width that was barely wider than
// its text cuts it. A box that grows pushes the boxes beside it (to its right) and below it along, and
// the client area grows with them.
#include "frontend/FormLayout.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace nqv {

inline constexpr int kDesignDpi = 96;

// Pixels at 96 dots per inch at `dpi`, rounded to the nearest (Windows' MulDiv).
int scaledPixels(int pixels, int dpi);

struct BoxSize {
    int width = 0;
    int height = 0;
};

// What the toolkit measures: the size of the box a control needs to show `text` whole, in the
// window's pixels, frames, glyphs and margins included. For a bevelled text (it wraps) the width is
// given and only the height counts.
struct FormMeasure {
    std::function<BoxSize(const ControlSpec& spec, const std::string& text)> line;
    std::function<int(const ControlSpec& spec, const std::string& text, int width)> wrapped;
};

struct FittedForm {
    std::array<ControlRect, kControlCount> rects{};
    int clientWidth = 0;
    int clientHeight = 0;
    const ControlRect& rect(Control c) const { return rects[static_cast<std::size_t>(c)]; }
};

// Every text a control can show while the program runs, its caption first: the hardware version's
// widest form, the hint box's other words, the gauge's "100%".
std::vector<std::string> textsShownIn(Control control);

// The form's boxes at `dpi`. `measure` is not asked at 96 dpi.
FittedForm fitForm(int dpi, const FormMeasure& measure);

} // namespace nqv
