#include "win32/StationWindow.h"

#include "frontend/Captions.h"
#include "frontend/FormConstants.h"
#include "frontend/FormLayout.h"
#include "platform/windows/Utf8.h"
#include "win32/ControlIds.h"
#include "win32/Controls.h"

#include <algorithm>

namespace nqv::win32 {

namespace {

constexpr UINT_PTR kPollTimer = 1;
const COLORREF kOkBackground = RGB(0xC8, 0xF0, 0xC8);
const COLORREF kFailedBackground = RGB(0xF4, 0xC0, 0xC0);
const COLORREF kStoppedText = RGB(0x60, 0x60, 0x60);
const COLORREF kMaroon = RGB(0x80, 0x00, 0x00);

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

// Pixels at 96 dpi.
constexpr int kMargin = 8;
constexpr int kLineHeight = 16;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 26;
constexpr int kTotalsWidth = 240;
constexpr int kMinimumWidth = 480;
constexpr int kMinimumHeight = 200;

int column(StationColumn c) { return static_cast<int>(c); }

} // namespace

StationWindow::StationWindow(StationRun& run) : StationForm(run) {}

StationWindow::~StationWindow()
{
    if (m_hwnd)
        ::DestroyWindow(m_hwnd);
    if (m_icons)
        ::ImageList_Destroy(m_icons);
    for (HFONT font : {m_font, m_boldFont})
        if (font)
            ::DeleteObject(font);
}

int StationWindow::scaled(int pixels) const { return ::MulDiv(pixels, int(m_dpi), 96); }

bool StationWindow::create(HINSTANCE instance)
{
    m_instance = instance;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&icc);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &StationWindow::windowProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kStationClass;
    wc.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kResAppIcon), IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kResAppIcon), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    m_icons = loadImageStrip(instance, kResImageList, 16, kImageListCount);

    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    m_dpi = dpi > 0 ? UINT(dpi) : 96;
    RECT outer{0, 0, scaled(kStationClientWidth), scaled(kStationClientHeight)};
    ::AdjustWindowRectEx(&outer, kStyle, FALSE, kExStyle);
    m_hwnd = ::CreateWindowExW(kExStyle, kStationClass, platform::widen(kStationWindowCaption).c_str(), kStyle,
                               CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                               nullptr, nullptr, instance, this);
    if (!m_hwnd)
        return false;
    makeFonts();
    buildControls();
    layout();
    StationForm::create();
    return true;
}

void StationWindow::makeFonts()
{
    // The ordinary window's font.
    remakeFormFonts(scaled(kFormFontPixels), m_font, m_boldFont);
}

void StationWindow::buildControls()
{
    const auto make = [&](const wchar_t* cls, DWORD style, int id, const wchar_t* text = L"") {
        return ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, m_hwnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), m_instance, nullptr);
    };
    const DWORD label = SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS;
    m_files = make(L"STATIC", label, idStationFiles);
    m_support = make(L"STATIC", label, idStationSupport);
    // The rows are shown, not chosen: no sorting, no editing; the images are the ordinary window's.
    m_list =
        make(WC_LISTVIEWW, WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_NOSORTHEADER | LVS_SHAREIMAGELISTS, idStationList);
    m_totals = make(L"STATIC", label, idStationTotals);
    m_note = make(L"STATIC", label, idStationNote);
    m_stop = make(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, idStationStop, platform::widen(kStationStopCaption).c_str());

    ::SendMessageW(m_list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                   LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
    ::SendMessageW(m_list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_icons));
    for (const StationColumnSpec& spec : kStationColumns) {
        std::wstring heading = platform::widen(spec.heading);
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        c.pszText = heading.data();
        c.cx = scaled(spec.width);
        c.iSubItem = column(spec.column);
        ::SendMessageW(m_list, LVM_INSERTCOLUMNW, WPARAM(column(spec.column)), reinterpret_cast<LPARAM>(&c));
    }
}

void StationWindow::layout()
{
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    const int w = client.right, h = client.bottom;
    const int m = scaled(kMargin), line = scaled(kLineHeight);
    const int buttonW = scaled(kButtonWidth), buttonH = scaled(kButtonHeight);
    const int bottomTop = h - m - buttonH;
    const int textTop = bottomTop + (buttonH - line) / 2;
    const int totalsW = scaled(kTotalsWidth);
    ::MoveWindow(m_files, m, m, w - 2 * m, line, TRUE);
    ::MoveWindow(m_support, m, m + line + scaled(2), w - 2 * m, line, TRUE);
    const int listTop = m + 2 * line + scaled(10);
    ::MoveWindow(m_list, m, listTop, w - 2 * m, std::max(0, bottomTop - m - listTop), TRUE);
    // The last column takes what the list has left, so that it needs no scroll bar at its size.
    ::SendMessageW(m_list, LVM_SETCOLUMNWIDTH, WPARAM(kStationColumnCount - 1), LVSCW_AUTOSIZE_USEHEADER);
    ::MoveWindow(m_totals, m, textTop, totalsW, line, TRUE);
    ::MoveWindow(m_note, 2 * m + totalsW, textTop, std::max(0, w - 4 * m - totalsW - buttonW), line, TRUE);
    ::MoveWindow(m_stop, w - m - buttonW, bottomTop, buttonW, buttonH, TRUE);
    for (HWND c : {m_files, m_totals})
        ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(m_boldFont), TRUE);
    for (HWND c : {m_support, m_list, m_note, m_stop})
        ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
}

void StationWindow::show(int showCommand)
{
    ::ShowWindow(m_hwnd, showCommand);
    ::UpdateWindow(m_hwnd);
    setTimer(true);
}

void StationWindow::setTimer(bool on)
{
    if (on && !m_timerOn && m_hwnd)
        m_timerOn = ::SetTimer(m_hwnd, kPollTimer, UINT(kStationPollInterval.count()), nullptr) != 0;
    else if (!on && m_timerOn) {
        ::KillTimer(m_hwnd, kPollTimer);
        m_timerOn = false;
    }
}

int StationWindow::run()
{
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (m_hwnd && ::IsDialogMessageW(m_hwnd, &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    // The window went with nothing running (the close stopped the station as Ctrl-C does), or the
    // system ended the loop: the running updates end at their next step, as after Stop.
    while (!exitStatus()) {
        stopClick();
        pollTimer();
        if (!exitStatus())
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(kStationPollInterval.count()), QS_ALLINPUT);
    }
    return *exitStatus();
}

// --- drawing ----------------------------------------------------------------------------------------

void StationWindow::drawRow(std::size_t index, const StationRow& row)
{
    if (!m_list)
        return;
    const int item = int(index);
    const auto count = int(::SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = count; i <= item; ++i) {
        LVITEMW add{};
        add.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        add.iItem = i;
        add.pszText = const_cast<wchar_t*>(L"");
        add.iImage = I_IMAGENONE;
        ::SendMessageW(m_list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&add));
    }
    const auto text = [&](StationColumn c, const std::string& s) {
        std::wstring wide = platform::widen(s);
        LVITEMW it{};
        it.mask = LVIF_TEXT;
        it.iItem = item;
        it.iSubItem = column(c);
        it.pszText = wide.data();
        ::SendMessageW(m_list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    };
    text(StationColumn::Place, row.place);
    text(StationColumn::Progress, row.step);
    text(StationColumn::HwVersion, row.hwVersion);
    text(StationColumn::Result, row.result);
    text(StationColumn::Duration, row.duration);

    LVITEMW tone{};
    tone.mask = LVIF_PARAM;
    tone.iItem = item;
    tone.lParam = static_cast<LPARAM>(row.tone);
    ::SendMessageW(m_list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tone));
    LVITEMW icon{};
    icon.mask = LVIF_IMAGE;
    icon.iItem = item;
    icon.iSubItem = column(StationColumn::State);
    icon.iImage = row.icon >= 0 && row.icon < kImageListCount ? row.icon : I_IMAGENONE;
    ::SendMessageW(m_list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&icon));
    ::SendMessageW(m_list, LVM_REDRAWITEMS, WPARAM(item), LPARAM(item));
}

LRESULT StationWindow::customDraw(NMLVCUSTOMDRAW& draw)
{
    const DWORD stage = draw.nmcd.dwDrawStage;
    if (stage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    const std::size_t index = draw.nmcd.dwItemSpec;
    if (index >= rows().size())
        return CDRF_DODEFAULT;
    const StationRow& row = rows()[index];
    if (stage == CDDS_ITEMPREPAINT || stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
        // The row's colour says how its update ended; a click must not hide it under the selection's.
        draw.nmcd.uItemState &= ~UINT(CDIS_SELECTED | CDIS_FOCUS);
        draw.clrText = row.tone == RowTone::Stopped ? kStoppedText : ::GetSysColor(COLOR_WINDOWTEXT);
        draw.clrTextBk = row.tone == RowTone::Ok ? kOkBackground
            : row.tone == RowTone::Failed        ? kFailedBackground
                                                 : ::GetSysColor(COLOR_WINDOW);
        if (stage == CDDS_ITEMPREPAINT)
            return CDRF_NEWFONT | CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        return CDRF_NEWFONT;
    }
    if (stage == CDDS_ITEMPOSTPAINT && row.percent >= 0) {
        // The step's name at the left of its cell, the bar of its percentage at the right.
        RECT cell{};
        cell.top = column(StationColumn::Progress);
        cell.left = LVIR_BOUNDS;
        if (!::SendMessageW(m_list, LVM_GETSUBITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&cell)))
            return CDRF_DODEFAULT;
        HDC dc = draw.nmcd.hdc;
        RECT inner{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
        if (inner.right <= inner.left || inner.bottom <= inner.top)
            return CDRF_DODEFAULT;
        ::FillRect(dc, &inner, ::GetSysColorBrush(COLOR_WINDOW));
        const int barWidth = std::min(int(inner.right - inner.left), scaled(70));
        RECT bar{inner.right - barWidth + scaled(2), inner.top + scaled(2), inner.right - scaled(2),
                 inner.bottom - scaled(2)};
        RECT caption{inner.left + scaled(4), inner.top, bar.left - scaled(4), inner.bottom};
        HGDIOBJ oldFont = ::SelectObject(dc, m_font);
        const int oldMode = ::SetBkMode(dc, TRANSPARENT);
        const COLORREF oldColour = ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        const std::wstring step = platform::widen(row.step);
        if (caption.right > caption.left)
            ::DrawTextW(dc, step.c_str(), -1, &caption,
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        ::SetTextColor(dc, oldColour);
        ::SetBkMode(dc, oldMode);
        ::SelectObject(dc, oldFont);
        if (bar.right > bar.left && bar.bottom > bar.top)
            drawGauge(dc, bar, row.percent, 100, kMaroon, m_font);
    }
    return CDRF_DODEFAULT;
}

void StationWindow::drawTotals(const std::string& text) { ::SetWindowTextW(m_totals, platform::widen(text).c_str()); }

void StationWindow::drawFiles(const StationFilesLine& firmware, const StationFilesLine& support)
{
    ::SetWindowTextW(m_files, platform::widen(firmware.text()).c_str());
    ::SetWindowTextW(m_support, platform::widen(support.text()).c_str());
}

void StationWindow::drawNote(const std::string& text) { ::SetWindowTextW(m_note, platform::widen(text).c_str()); }

void StationWindow::setStopEnabled(bool enabled)
{
    if (m_stop)
        ::EnableWindow(m_stop, enabled ? TRUE : FALSE);
}

bool StationWindow::askYesNo(const std::string& text)
{
    // The station goes on meanwhile: the box's own loop keeps delivering the timer.
    return ::MessageBoxW(m_hwnd, platform::widen(text).c_str(), platform::widen(kApplicationTitle).c_str(),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void StationWindow::stationEnded(int status, bool closeWaits)
{
    setTimer(false);
    drawNote(stationEndedText(status));
    if (closeWaits && m_hwnd)
        ::PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
}

// --- events ----------------------------------------------------------------------------------------

LRESULT CALLBACK StationWindow::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* window = static_cast<StationWindow*>(windowObject(hwnd, msg, lParam));
    if (!window)
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCCREATE)
        window->m_hwnd = hwnd;
    return window->handle(msg, wParam, lParam);
}

LRESULT StationWindow::handle(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_TIMER:
        if (wParam == kPollTimer && m_timerOn)
            pollTimer();
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == idStationStop && HIWORD(wParam) == BN_CLICKED) {
            stopClick();
            return 0;
        }
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->hwndFrom == m_list && header->code == NM_CUSTOMDRAW)
            return customDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
        break;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SIZE:
        if (m_list)
            layout();
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = {scaled(kMinimumWidth), scaled(kMinimumHeight)};
        return 0;
    }
    case WM_DPICHANGED: {
        m_dpi = HIWORD(wParam);
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        makeFonts();
        for (const StationColumnSpec& spec : kStationColumns)
            ::SendMessageW(m_list, LVM_SETCOLUMNWIDTH, WPARAM(column(spec.column)), scaled(spec.width));
        ::SetWindowPos(m_hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        layout();
        return 0;
    }
    case WM_CLOSE:
        if (closeRequested() && m_hwnd)
            ::DestroyWindow(m_hwnd);
        return 0;
    case WM_DESTROY:
        setTimer(false);
        ::PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        HWND hwnd = m_hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        m_hwnd = nullptr;
        m_files = m_support = m_list = m_totals = m_note = m_stop = nullptr;
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    }
    return ::DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

} // namespace nqv::win32
