#pragma once
// Pictures drawn at the size a screen's scale asks for, from a larger drawing, for a toolkit that
// does not do it itself (Win32's image lists): the image list's background colour made transparent,
// and the picture resampled by area, in premultiplied alpha so that the keyed-out background does not
// bleed into the edges.
#include <cstdint>
#include <vector>

namespace nqv {

// Pixels as 0xAARRGGBB, row by row from the top, premultiplied by their alpha.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// `rgb` (0x..RRGGBB, the top byte ignored) with every pixel of `key` transparent and the others opaque.
Picture keyedPicture(int width, int height, const std::vector<std::uint32_t>& rgb, std::uint32_t key);

// `picture` at `width` x `height`: each new pixel the average of the area of the old one it covers.
Picture resampled(const Picture& picture, int width, int height);

// A strip of `count` square pictures side by side, each resampled to `side` on its own (so that no
// picture takes a column of its neighbour).
Picture resampledStrip(const Picture& strip, int count, int side);

} // namespace nqv
