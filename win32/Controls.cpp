/*
 * Implements the form's image and gauge controls and the helpers its windows share. Each control
 * keeps a heap state object in its window's user data from WM_NCCREATE to WM_NCDESTROY. The
 * setters and queries below reach that object through the same pointer, change a field and
 * invalidate, and WM_PAINT draws from it. A gauge paints through an off-screen bitmap into
 * drawGauge, which other controls can also call directly to draw a bar in a cell of their own.
 */
#include "win32/Controls.h"

#include "frontend/FormConstants.h"
#include "win32/ControlIds.h"

#include <algorithm>
#include <utility>
#include <string>

namespace nqv::win32 {

namespace {

// --- image ------------------------------------------------------------------------------------

struct ImageState {
    HIMAGELIST list = nullptr;
    // -1 means no icon: WM_PAINT then draws only the background.
    int index = -1;
};

ImageState* imageState(HWND hwnd) { return reinterpret_cast<ImageState*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

LRESULT CALLBACK imageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    // The state exists from the first message on; handlers and setters check for null all the
    // same, so a message before it or after WM_NCDESTROY does nothing.
    case WM_NCCREATE: ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new ImageState)); break;
    case WM_NCDESTROY:
        // The pointer is cleared too, so any later lookup gets null rather than freed memory.
        delete imageState(hwnd);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    case WM_ERASEBKGND: return 1; // WM_PAINT fills the whole control
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        RECT r;
        ::GetClientRect(hwnd, &r);
        ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_BTNFACE));
        // The icon stands at the top left, as in the old form; its background colour is masked out.
        if (const ImageState* s = imageState(hwnd); s && s->list && s->index >= 0)
            ::ImageList_Draw(s->list, s->index, dc, 0, 0, ILD_TRANSPARENT);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    case kMsgShownIcon: return imageShownIcon(hwnd);
    // Mouse input passes through to the window beneath, so clicks on the control reach the form.
    case WM_NCHITTEST: return HTTRANSPARENT;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// --- gauge ------------------------------------------------------------------------------------

struct GaugeState {
    // gaugeSetMax clamps a negative maximum to 0; progress is stored unclamped.
    std::int64_t maximum = 100;
    std::int64_t progress = 0;
    COLORREF fore = RGB(0, 0, 0);
    // Borrowed from WM_SETFONT: the gauge never deletes it.
    HFONT font = nullptr;
};

GaugeState* gaugeState(HWND hwnd) { return reinterpret_cast<GaugeState*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

void paintGauge(HWND hwnd, HDC target, const GaugeState& s)
{
    RECT frame;
    ::GetClientRect(hwnd, &frame);
    const int w = frame.right, h = frame.bottom;
    // Drawn off screen and copied in one go: the bar moves after every chunk and must not flicker.
    HDC dc = ::CreateCompatibleDC(target);
    HBITMAP bitmap = ::CreateCompatibleBitmap(target, w, h);
    // The bitmap must be selected out again before DeleteObject, hence the saved old bitmap.
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    drawGauge(dc, frame, s.progress, s.maximum, s.fore, s.font);
    ::BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
}

LRESULT CALLBACK gaugeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_NCCREATE: ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new GaugeState)); break;
    case WM_NCDESTROY:
        delete gaugeState(hwnd);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    case WM_SETFONT:
        if (GaugeState* s = gaugeState(hwnd)) {
            s->font = reinterpret_cast<HFONT>(wParam);
            // Per WM_SETFONT, the low word of lParam asks for a redraw; without it, the new font
            // shows at the next paint.
            if (LOWORD(lParam))
                ::InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_GETFONT:
        if (const GaugeState* s = gaugeState(hwnd))
            return reinterpret_cast<LRESULT>(s->font);
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        if (const GaugeState* s = gaugeState(hwnd))
            paintGauge(hwnd, dc, *s);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    case kMsgGaugeValue:
        if (const GaugeState* s = gaugeState(hwnd)) {
            // Any wParam other than 0 or 1 returns the percentage, not only 2; without state the
            // answer is -1.
            if (wParam == 0)
                return static_cast<LRESULT>(s->progress);
            if (wParam == 1)
                return static_cast<LRESULT>(s->maximum);
            return percentDone(s->progress, s->maximum);
        }
        return -1;
    case WM_NCHITTEST: return HTTRANSPARENT;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool registerClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    // A class already registered counts as success, so registration may run more than once in a
    // process.
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

void drawGauge(HDC dc, const RECT& frame, std::int64_t progress, std::int64_t maximum, COLORREF foreColour, HFONT font)
{
    // A null font falls back to the stock GUI font; the caller's font is reselected at the end.
    HGDIOBJ oldFont = ::SelectObject(dc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
    ::FillRect(dc, &frame, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    // Filling the frame black and then this inset white leaves a one-pixel black border.
    RECT inner{frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1};
    ::FillRect(dc, &inner, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    const int barWidth = filledWidth(progress, maximum, inner.right - inner.left);
    RECT bar{inner.left, inner.top, inner.left + barWidth, inner.bottom};
    HBRUSH fore = ::CreateSolidBrush(foreColour);
    ::FillRect(dc, &bar, fore);
    ::DeleteObject(fore);

    const std::wstring text = std::to_wstring(percentDone(progress, maximum)) + L"%";
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = ::GetTextColor(dc);
    // Black over the empty part, white over the bar.
    RECT empty{bar.right, inner.top, inner.right, inner.bottom};
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    // The text is drawn twice, each pass clipped to one part, so a digit straddling the bar's edge
    // shows black on white and white on the bar. A part of zero width, such as the bar at 0
    // progress, is skipped.
    for (const auto& [clip, colour] : {std::pair{empty, RGB(0, 0, 0)}, std::pair{bar, RGB(255, 255, 255)}}) {
        if (clip.right <= clip.left)
            continue;
        // The clip region is in device units: where the rectangle is on the device.
        POINT corners[2] = {{clip.left, clip.top}, {clip.right, clip.bottom}};
        ::LPtoDP(dc, corners, 2);
        HRGN region = ::CreateRectRgn(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
        ::SaveDC(dc);
        ::ExtSelectClipRgn(dc, region, RGN_AND);
        ::SetTextColor(dc, colour);
        // Both passes centre the text in the same whole inner rectangle, so the two halves line
        // up.
        RECT all = inner;
        ::DrawTextW(dc, text.c_str(), -1, &all, format);
        ::RestoreDC(dc, -1);
        ::DeleteObject(region);
    }
    ::SetTextColor(dc, oldColour);
    ::SetBkMode(dc, oldMode);
    ::SelectObject(dc, oldFont);
}

void* windowObject(HWND hwnd, UINT msg, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        // lpCreateParams carries CreateWindowEx's last argument.
        void* object = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
        return object;
    }
    return reinterpret_cast<void*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

UINT dpiOfWindow(HWND hwnd)
{
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up once per process; fn stays null on systems without the call.
    static const auto fn = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (fn && hwnd)
        if (const UINT dpi = fn(hwnd))
            return dpi;
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // 96 is the fallback when the device reports no density.
    return dpi > 0 ? UINT(dpi) : 96;
}

void remakeFormFonts(int pixels, HFONT& normal, HFONT& bold)
{
    for (auto [font, weight] : {std::pair{&normal, FW_NORMAL}, std::pair{&bold, FW_BOLD}}) {
        if (*font)
            ::DeleteObject(*font);
        *font = ::CreateFontW(-pixels, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
    }
}

bool registerControlClasses(HINSTANCE instance)
{
    // Short-circuit: when the image class fails, the gauge class is not tried.
    return registerClass(instance, kImageClass, imageProc) && registerClass(instance, kGaugeClass, gaugeProc);
}

void imageShow(HWND image, HIMAGELIST list, int index)
{
    if (ImageState* s = imageState(image)) {
        // The list is not owned; the caller keeps it alive while the image shows it.
        s->list = list;
        s->index = index;
        ::InvalidateRect(image, nullptr, FALSE);
    }
}

int imageShownIcon(HWND image)
{
    const ImageState* s = imageState(image);
    return s ? s->index : -1;
}

void gaugeSetMax(HWND gauge, std::int64_t maximum)
{
    if (GaugeState* s = gaugeState(gauge)) {
        s->maximum = std::max<std::int64_t>(maximum, 0);
        ::InvalidateRect(gauge, nullptr, FALSE);
    }
}

void gaugeSetProgress(HWND gauge, std::int64_t progress)
{
    if (GaugeState* s = gaugeState(gauge)) {
        s->progress = progress;
        ::InvalidateRect(gauge, nullptr, FALSE);
    }
}

void gaugeSetForeColor(HWND gauge, COLORREF colour)
{
    if (GaugeState* s = gaugeState(gauge)) {
        s->fore = colour;
        ::InvalidateRect(gauge, nullptr, FALSE);
    }
}

int gaugePercent(HWND gauge)
{
    const GaugeState* s = gaugeState(gauge);
    // 0 for a window without gauge state.
    return s ? percentDone(s->progress, s->maximum) : 0;
}

} // namespace nqv::win32
