#include "frontend/FormFit.h"

#include "frontend/Captions.h"
#include "frontend/FormConstants.h"

#include <algorithm>
#include <cstdint>

namespace nqv {

namespace {

ControlRect scaledRect(const ControlRect& r, int dpi)
{
    return {scaledPixels(r.left, dpi), scaledPixels(r.top, dpi), scaledPixels(r.width, dpi),
            scaledPixels(r.height, dpi)};
}

bool overlap(int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; }

// The size each box needs at its scaled place: never smaller than scaled, larger where a text needs it.
BoxSize neededSize(const ControlSpec& spec, const ControlRect& scaled, const FormMeasure& measure)
{
    BoxSize size{scaled.width, scaled.height};
    for (const std::string& text : textsShownIn(spec.control)) {
        if (spec.kind == ControlKind::Bevelled) {
            if (measure.wrapped)
                size.height = std::max(size.height, measure.wrapped(spec, text, size.width));
        } else if (measure.line) {
            const BoxSize m = measure.line(spec, text);
            size.width = std::max(size.width, m.width);
            size.height = std::max(size.height, m.height);
        }
    }
    return size;
}

// How far each box moves so that none that grew covers one that lay beyond it: along x for the
// boxes beside each other (their rows overlap), along y for the boxes below.
struct Shift {
    int x = 0;
    int y = 0;
};

std::array<Shift, kControlCount> shifts(const std::array<ControlRect, kControlCount>& base,
                                        const std::array<BoxSize, kControlCount>& size)
{
    std::array<Shift, kControlCount> shift{};
    std::array<std::size_t, kControlCount> byLeft{}, byTop{};
    for (std::size_t i = 0; i < kControlCount; ++i)
        byLeft[i] = byTop[i] = i;
    std::stable_sort(byLeft.begin(), byLeft.end(), [&](auto a, auto b) { return base[a].left < base[b].left; });
    std::stable_sort(byTop.begin(), byTop.end(), [&](auto a, auto b) { return base[a].top < base[b].top; });
    for (std::size_t b : byLeft)
        for (std::size_t a : byLeft) {
            const ControlRect &ra = base[a], &rb = base[b];
            if (a != b && ra.left + ra.width <= rb.left &&
                overlap(ra.top, ra.top + ra.height, rb.top, rb.top + rb.height))
                shift[b].x = std::max(shift[b].x, shift[a].x + size[a].width - ra.width);
        }
    for (std::size_t b : byTop)
        for (std::size_t a : byTop) {
            const ControlRect &ra = base[a], &rb = base[b];
            if (a != b && ra.top + ra.height <= rb.top)
                shift[b].y = std::max(shift[b].y, shift[a].y + size[a].height - ra.height);
        }
    return shift;
}

} // namespace

int scaledPixels(int pixels, int dpi)
{
    // Rounded to the nearest, halves away from zero, as MulDiv does.
    const std::int64_t p = std::int64_t(pixels) * dpi;
    return int(p >= 0 ? (p + kDesignDpi / 2) / kDesignDpi : -((-p + kDesignDpi / 2) / kDesignDpi));
}

std::vector<std::string> textsShownIn(Control control)
{
    const ControlSpec& spec = controlSpec(control);
    switch (control) {
    case Control::HW_Label: return {spec.caption, hwVersionText(99999)};
    case Control::StaticText1: return {spec.caption, kClosesAfterUpdateText};
    case Control::Gauge1:
    case Control::Gauge2: return {"100%"};
    default: break;
    }
    if (spec.caption[0] == '\0')
        return {};
    return {spec.caption};
}

FittedForm fitForm(int dpi, const FormMeasure& measure)
{
    FittedForm form;
    form.clientWidth = kClientWidth;
    form.clientHeight = kClientHeight;
    if (dpi == kDesignDpi) {
        for (std::size_t i = 0; i < kControlCount; ++i)
            form.rects[i] = kFormControls[i].rect;
        return form;
    }

    std::array<ControlRect, kControlCount> base{};
    std::array<BoxSize, kControlCount> size{};
    for (std::size_t i = 0; i < kControlCount; ++i) {
        base[i] = scaledRect(kFormControls[i].rect, dpi);
        size[i] = neededSize(kFormControls[i], base[i], measure);
    }
    const std::array<Shift, kControlCount> shift = shifts(base, size);

    // The client grows as far as its boxes reach beyond where they reached scaled: the margins
    // right of and below them stay.
    int baseRight = 0, baseBottom = 0, right = 0, bottom = 0;
    for (std::size_t i = 0; i < kControlCount; ++i) {
        form.rects[i] = {base[i].left + shift[i].x, base[i].top + shift[i].y, size[i].width, size[i].height};
        baseRight = std::max(baseRight, base[i].left + base[i].width);
        baseBottom = std::max(baseBottom, base[i].top + base[i].height);
        right = std::max(right, form.rects[i].left + form.rects[i].width);
        bottom = std::max(bottom, form.rects[i].top + form.rects[i].height);
    }
    form.clientWidth = scaledPixels(kClientWidth, dpi) + std::max(0, right - baseRight);
    form.clientHeight = scaledPixels(kClientHeight, dpi) + std::max(0, bottom - baseBottom);
    return form;
}

} // namespace nqv
