/*
 * Turns a colour-keyed drawing into premultiplied ARGB pictures and rescales them by area.
 * keyedPicture makes each key-coloured pixel all zero, which is a transparent pixel in
 * premultiplied form, and every other pixel opaque. resampled weights each source pixel by the
 * share of it that lies under a target pixel, treating all four channels alike. resampledStrip
 * cuts a strip into equal squares, resamples each square alone and lays the results side by side
 * again.
 */
#include "frontend/PictureScale.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nqv {

namespace {

// How much of source pixel `s` lies in [from, to), both in source pixels.
double coverage(int s, double from, double to)
{
    // The overlap of [s, s+1) with [from, to), clamped at zero when they do not meet: for s = 2
    // and [1.5, 2.25) it is 2.25 - 2 = 0.25.
    return std::max(0.0, std::min(to, s + 1.0) - std::max(from, double(s)));
}

// Copies columns [left, left+width) of every row, so the caller keeps them inside `p`.
Picture part(const Picture& p, int left, int width)
{
    Picture out{width, p.height, std::vector<std::uint32_t>(std::size_t(width) * std::size_t(p.height))};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < width; ++x)
            out.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = p.at(left + x, y);
    return out;
}

} // namespace

Picture keyedPicture(int width, int height, const std::vector<std::uint32_t>& rgb, std::uint32_t key)
{
    Picture p{width, height, std::vector<std::uint32_t>(rgb.size())};
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        const std::uint32_t colour = rgb[i] & 0xFFFFFFu;
        // Only the low 24 bits are compared, so the key's top byte does not matter. An opaque
        // pixel needs no premultiplying, because alpha 255 leaves its colour unchanged.
        p.pixels[i] = colour == (key & 0xFFFFFFu) ? 0u : 0xFF000000u | colour;
    }
    return p;
}

Picture resampled(const Picture& picture, int width, int height)
{
    // The same size returns the picture unchanged, so no rounding is applied.
    if (width == picture.width && height == picture.height)
        return picture;
    Picture out{width, height, std::vector<std::uint32_t>(std::size_t(width) * std::size_t(height))};
    // With an empty source, the picture of the asked size stays all zero, which is transparent.
    if (width <= 0 || height <= 0 || picture.width <= 0 || picture.height <= 0)
        return out;
    // These are source pixels per target pixel. Shrinking 32 to 16 gives sx = 2, so target column
    // 3 covers source [6, 8).
    const double sx = double(picture.width) / width, sy = double(picture.height) / height;
    for (int y = 0; y < height; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (int x = 0; x < width; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            std::array<double, 4> sum{}; // a, r, g, b
            double area = 0;
            // The loops run from the floor of the start to the ceiling of the end, kept inside the
            // source. For a 3-to-2 shrink, sx = 1.5 and target x = 1 covers [1.5, 3): u = 1 weighs
            // 0.5, u = 2 weighs 1, and the area is 1.5.
            for (int v = int(y0); v < std::min(picture.height, int(std::ceil(y1))); ++v)
                for (int u = int(x0); u < std::min(picture.width, int(std::ceil(x1))); ++u) {
                    const double w = coverage(u, x0, x1) * coverage(v, y0, y1);
                    const std::uint32_t p = picture.at(u, v);
                    for (int c = 0; c < 4; ++c)
                        sum[std::size_t(c)] += w * double((p >> (24 - 8 * c)) & 0xFFu);
                    area += w;
                }
            std::uint32_t pixel = 0;
            for (int c = 0; c < 4; ++c)
                pixel |= std::uint32_t(std::lround(area > 0 ? sum[std::size_t(c)] / area : 0)) << (24 - 8 * c);
            out.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = pixel;
        }
    }
    return out;
}

// A strip 64 wide with count 4 gives squares 16 wide; at side 24, square i lands at columns i*24.
// A count of zero or less, or a width that does not divide evenly, leaves the output transparent.
Picture resampledStrip(const Picture& strip, int count, int side)
{
    Picture out{side * count, side, std::vector<std::uint32_t>(std::size_t(side) * std::size_t(side * count))};
    if (count <= 0 || strip.width % count != 0)
        return out;
    const int each = strip.width / count;
    for (int i = 0; i < count; ++i) {
        const Picture one = resampled(part(strip, i * each, each), side, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                out.pixels[std::size_t(y) * std::size_t(out.width) + std::size_t(i * side + x)] = one.at(x, y);
    }
    return out;
}

} // namespace nqv
