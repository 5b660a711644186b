/*
 * Reads bitmap resources into Picture pixel arrays with the background colour made transparent,
 * and packs a strip of square pictures into a 32-bit image list. loadPictureStrip uses the bitmap
 * drawn at 16 pixels when that is the size wanted, and otherwise resamples its twice-as-large
 * companion. makeImageList copies each named picture into one top-down DIB section, which
 * ImageList_Add takes in.
 */
#include "win32/Pictures.h"

#include "frontend/FormConstants.h"
#include "win32/ControlIds.h"

#include <vector>

namespace nqv::win32 {

namespace {

// The pictures' background colour (red 212, green 208, blue 200), made transparent.
constexpr std::uint32_t kBackground = 0xD4D0C8;

// The pixels of a bitmap resource as 0x00RRGGBB, top row first.
Picture readBitmap(HINSTANCE instance, int id)
{
    // LR_CREATEDIBSECTION keeps the resource as a DIB section, so GetDIBits reads the pixels as
    // drawn and not in the screen's format.
    HBITMAP bitmap =
        static_cast<HBITMAP>(::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bitmap)
        return {};
    BITMAP info{};
    ::GetObjectW(bitmap, sizeof info, &info);
    std::vector<std::uint32_t> rgb(std::size_t(info.bmWidth) * std::size_t(info.bmHeight));
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks for a top-down layout, so rgb[0] is the top-left pixel.
    format.bmiHeader.biHeight = -info.bmHeight; // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    HDC screen = ::GetDC(nullptr);
    const int rows = ::GetDIBits(screen, bitmap, 0, UINT(info.bmHeight), rgb.data(), &format, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    ::DeleteObject(bitmap);
    // A partial read returns an empty Picture rather than a strip with missing rows.
    if (rows != info.bmHeight)
        return {};
    return keyedPicture(info.bmWidth, info.bmHeight, rgb, kBackground);
}

} // namespace

Picture loadPictureStrip(HINSTANCE instance, int id, int drawn, int count, int side)
{
    // At 96 dpi, side is 16 and the bitmap is used as it is; at 144 dpi, side is 24 and the
    // 32-pixel strip is resampled down to 24.
    if (side == drawn)
        return readBitmap(instance, id);
    return resampledStrip(readBitmap(instance, id + kResTwiceAsLarge), count, side);
}

HIMAGELIST makeImageList(const Picture& strip, std::initializer_list<int> order)
{
    const int side = strip.height;
    // An empty Picture (height 0), or a strip narrower than one picture, gives no list at all.
    if (side <= 0 || strip.width < side)
        return nullptr;
    const int count = int(order.size());
    // One bitmap of the pictures in the list's order, with its alpha (premultiplied, as Windows blends).
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = side * count;
    format.bmiHeader.biHeight = -side;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    auto* out = static_cast<std::uint32_t*>(bits);
    int i = 0;
    for (int picture : order) {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                out[std::size_t(y) * std::size_t(side * count) + std::size_t(i * side + x)] =
                    picture * side + x < strip.width ? strip.at(picture * side + x, y) : 0u;
        ++i;
    }
    // ILC_COLOR32 without ILC_MASK makes the list blend the pictures by their alpha.
    HIMAGELIST list = ::ImageList_Create(side, side, ILC_COLOR32, count, 0);
    if (list)
        ::ImageList_Add(list, bitmap, nullptr);
    ::DeleteObject(bitmap);
    return list;
}

HIMAGELIST loadImageList(HINSTANCE instance, int side)
{
    // The order list below must name all the icons, so a change in the count has to be made here
    // too.
    static_assert(kImageListCount == 12, "every icon of the strip, in index order");
    const Picture strip = loadPictureStrip(instance, kResImageList, 16, kImageListCount, side);
    return makeImageList(strip, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
}

} // namespace nqv::win32
