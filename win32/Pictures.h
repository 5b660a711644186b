#pragma once
// The pictures of the Win32 windows at the size the screen's density asks for: the icons of the image
// list and the button glyphs, from the bitmaps drawn at 96 dpi where that is the size wanted, and
// otherwise from the ones drawn twice as large, resampled (frontend/PictureScale.h). The background
// colour becomes transparent and the image lists carry alpha.
#include "frontend/PictureScale.h"

#include <windows.h>
#include <commctrl.h>

#include <initializer_list>

namespace nqv::win32 {

// Bitmap `id` holds `count` pictures of `drawn` pixels a side, side by side; `id` + kResTwiceAsLarge
// the same twice as large. Returns them at `side` pixels (empty when the resources are missing).
Picture loadPictureStrip(HINSTANCE instance, int id, int drawn, int count, int side);

// An image list of the square pictures of `strip`, in the order `order` names them.
HIMAGELIST makeImageList(const Picture& strip, std::initializer_list<int> order);

// The icons of ImageList1 at `side` pixels.
HIMAGELIST loadImageList(HINSTANCE instance, int side);

} // namespace nqv::win32
