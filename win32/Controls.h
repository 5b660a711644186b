#pragma once
// The two kinds of control the form needs that Windows has not: the image (one icon of the image list,
// keyed out on the form's background) and the gauge (a bar with the percentage done written inside,
// as the old form's TGauge and app/GaugeBar); and what the windows of ours share.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>

namespace nqv::win32 {

// The object a window of ours belongs to (the form, the station window): CreateWindowEx's last
// argument, kept in the window's user data from WM_NCCREATE on; null for the messages before it.
void* windowObject(HWND hwnd, UINT msg, LPARAM lParam);

// The density of the screen `hwnd` is on (Windows 10's per-monitor call, looked up at run time so
// that older systems still start), else the system's.
UINT dpiOfWindow(HWND hwnd);

// The form's font, "MS Sans Serif" `pixels` high, in its normal and bold weights; the fonts `normal`
// and `bold` held before are deleted.
void remakeFormFonts(int pixels, HFONT& normal, HFONT& bold);

// Registers the image and gauge window classes; false when Windows refuses.
bool registerControlClasses(HINSTANCE instance);

// Image: `list` is the image list it draws from, `index` the icon (-1 empty). Repaints.
void imageShow(HWND image, HIMAGELIST list, int index);
int imageShownIcon(HWND image);

// Gauge
void gaugeSetMax(HWND gauge, std::int64_t maximum);
void gaugeSetProgress(HWND gauge, std::int64_t progress);
void gaugeSetForeColor(HWND gauge, COLORREF colour);
int gaugePercent(HWND gauge);
// The gauge's picture in `frame` of `dc`: for a bar drawn inside another control (a list's cell).
void drawGauge(HDC dc, const RECT& frame, std::int64_t progress, std::int64_t maximum, COLORREF foreColour, HFONT font);

} // namespace nqv::win32
