#pragma once
// How the Win32 form measures what its controls show (frontend/FormFit.h): GDI's extent of each text
// in the font the control draws with, plus the frame Windows draws around it (its window less its
// client area), a button's own ideal size with its glyph.
#include "frontend/FormFit.h"

#include <windows.h>

#include <functional>

namespace nqv::win32 {

// `controlOf` gives the control of each row; each must have its font and a size of its own already.
FormMeasure win32FormMeasure(std::function<HWND(Control)> controlOf);

} // namespace nqv::win32
