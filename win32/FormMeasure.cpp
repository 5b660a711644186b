#include "win32/FormMeasure.h"

#include "platform/windows/Utf8.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace nqv::win32 {

namespace {

// A control's screen DC with its own font selected, given back when it goes.
class ControlDc {
public:
    explicit ControlDc(HWND control) : m_control(control), m_dc(::GetDC(control))
    {
        m_old = ::SelectObject(m_dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    }
    ~ControlDc()
    {
        ::SelectObject(m_dc, m_old);
        ::ReleaseDC(m_control, m_dc);
    }
    ControlDc(const ControlDc&) = delete;
    ControlDc& operator=(const ControlDc&) = delete;
    HDC dc() const { return m_dc; }

private:
    HWND m_control;
    HDC m_dc;
    HGDIOBJ m_old;
};

// What Windows draws around a control's client area (a static edge, a sunken border).
SIZE frameOf(HWND control)
{
    RECT window, client;
    ::GetWindowRect(control, &window);
    ::GetClientRect(control, &client);
    return {std::max<LONG>(0, (window.right - window.left) - client.right),
            std::max<LONG>(0, (window.bottom - window.top) - client.bottom)};
}

SIZE extentOf(HWND control, const std::string& text)
{
    const std::wstring wide = platform::widen(text);
    const ControlDc dc(control);
    SIZE size{};
    ::GetTextExtentPoint32W(dc.dc(), wide.c_str(), int(wide.size()), &size);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc.dc(), &metrics);
    size.cy = std::max(size.cy, metrics.tmHeight);
    return size;
}

BoxSize buttonSize(HWND button, const std::string& text)
{
    // The button's own ideal size for this caption, with its glyph, margins and borders.
    const std::wstring wide = platform::widen(text);
    std::wstring was(std::size_t(::GetWindowTextLengthW(button)) + 1, L'\0');
    was.resize(std::size_t(::GetWindowTextW(button, was.data(), int(was.size()))));
    ::SetWindowTextW(button, wide.c_str());
    SIZE ideal{};
    const bool known = ::SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) && ideal.cx > 0;
    ::SetWindowTextW(button, was.c_str());
    if (known)
        return {int(ideal.cx), int(ideal.cy)};
    // No ideal size from this system: the text and the glyph with the margins a button keeps.
    const SIZE extent = extentOf(button, text);
    BUTTON_IMAGELIST list{};
    int glyphWidth = 0, glyphHeight = 0;
    if (::SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list)) && list.himl)
        ::ImageList_GetIconSize(list.himl, &glyphWidth, &glyphHeight);
    const int edge = 2 * ::GetSystemMetrics(SM_CXEDGE);
    return {int(extent.cx) + glyphWidth + int(list.margin.left + list.margin.right) + 4 * edge,
            std::max(int(extent.cy), glyphHeight) + 2 * edge};
}

} // namespace

FormMeasure win32FormMeasure(std::function<HWND(Control)> controlOf)
{
    FormMeasure measure;
    measure.line = [controlOf](const ControlSpec& spec, const std::string& text) {
        HWND control = controlOf(spec.control);
        if (spec.kind == ControlKind::Button)
            return buttonSize(control, text);
        const SIZE extent = extentOf(control, text), frame = frameOf(control);
        // The gauge draws a frame of one pixel inside its client area, and its text keeps a pixel
        // clear of it at either end.
        const BoxSize pad = spec.kind == ControlKind::Gauge ? BoxSize{4, 2} : BoxSize{0, 0};
        return BoxSize{int(extent.cx + frame.cx) + pad.width, int(extent.cy + frame.cy) + pad.height};
    };
    measure.wrapped = [controlOf](const ControlSpec& spec, const std::string& text, int width) {
        HWND control = controlOf(spec.control);
        const SIZE frame = frameOf(control);
        const std::wstring wide = platform::widen(text);
        const ControlDc dc(control);
        // As a static control draws SS_LEFT text.
        RECT r{0, 0, width - frame.cx, 0};
        ::DrawTextW(dc.dc(), wide.c_str(), int(wide.size()), &r,
                    DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        return int(r.bottom - r.top + frame.cy);
    };
    return measure;
}

} // namespace nqv::win32
