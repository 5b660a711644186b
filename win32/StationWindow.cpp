/*
 * The station's window: the files lines with their tooltips, a report list view of one row per
 * update, the totals, a note and Stop. StationForm decides what is shown; this class makes the
 * controls, draws rows, totals and notes when told, and forwards the timer, Stop and close to it.
 * create registers the class, makes the window, fonts, controls and pictures, fits the window on
 * its screen and lays it out, and only then starts the form. show starts the poll timer. run pumps
 * messages and, once the window is gone, keeps stopping and polling until the form has an exit
 * status. Every size is scaled by the current density, and a density change remakes the fonts and
 * pictures and lays the window out again.
 */
#include "win32/StationWindow.h"

#include "frontend/Captions.h"
#include "frontend/FormConstants.h"
#include "frontend/FormFit.h"
#include "frontend/FormLayout.h"
#include "frontend/Placement.h"
#include "frontend/StationColours.h"
#include "frontend/StationColumns.h"
#include "win32/SessionEnd.h"
#include "platform/windows/Utf8.h"
#include "win32/ControlIds.h"
#include "win32/Controls.h"
#include "win32/Pictures.h"

#include <algorithm>
#include <tuple>

namespace nqv::win32 {

namespace {

// The one timer's id; WM_TIMER acts only on this id, and only while m_timerOn.
constexpr UINT_PTR kPollTimer = 1;
// The colour of the progress bars that customDraw has drawGauge paint.
const COLORREF kMaroon = RGB(0x80, 0x00, 0x00);

// The same style is given to AdjustWindowRectEx, so the client area comes out at the size asked
// for.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// WS_EX_CONTROLPARENT lets IsDialogMessageW move the focus with Tab among the children.
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

// Pixels at 96 dpi.
constexpr int kMargin = 8;
constexpr int kLineHeight = 16;
// Each of these goes through scaled(): at 144 dpi, a button 90 wide is 135.
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 26;
constexpr int kTotalsWidth = 240;
constexpr int kBarWidth = 70;
// The smallest size the operator may drag the window to, cut to the work area in WM_GETMINMAXINFO.
constexpr int kMinimumWidth = 480;
constexpr int kMinimumHeight = 200;

// A column's enum value is both its insertion index and its subitem, so the enum's order is the
// list's order of columns.
int column(StationColumn c) { return static_cast<int>(c); }

// These convert between the system's COLORREF and the plain channels that stationRowColours works
// on.
Rgb rgb(COLORREF c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }
COLORREF colorRef(Rgb c) { return RGB(c.red, c.green, c.blue); }

// The pixels of `text` across in `font`, as `window` draws it.
int textWidth(HWND window, HFONT font, const std::string& text)
{
    const std::wstring wide = platform::widen(text);
    // The font is selected into the window's DC to be measured, and the DC's old object is put
    // back before the DC is released.
    HDC dc = ::GetDC(window);
    HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, wide.c_str(), int(wide.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return int(size.cx);
}

int fontHeight(HWND window, HFONT font)
{
    HDC dc = ::GetDC(window);
    HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    // tmHeight is the font's full cell height, internal leading included; layout builds the height
    // of a line from it.
    return int(metrics.tmHeight);
}

} // namespace

// Nothing of Windows is made here; the window comes with create.
StationWindow::StationWindow(StationRun& run) : StationForm(run) {}

StationWindow::~StationWindow()
{
    // The window goes first, so its controls no longer use the image list and fonts deleted after
    // it. After WM_NCDESTROY, m_hwnd and m_tooltip are null, so nothing is destroyed twice.
    if (m_hwnd)
        ::DestroyWindow(m_hwnd);
    if (m_icons)
        ::ImageList_Destroy(m_icons);
    if (m_tooltip)
        ::DestroyWindow(m_tooltip);
    for (HFONT font : {m_font, m_boldFont})
        if (font)
            ::DeleteObject(font);
}

// MulDiv rounds: 8 pixels at 120 dpi is 10.
int StationWindow::scaled(int pixels) const { return ::MulDiv(pixels, int(m_dpi), 96); }

bool StationWindow::create(HINSTANCE instance)
{
    m_instance = instance;
    // The list view class must be registered before WC_LISTVIEWW can be created in buildControls.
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
    // A class already registered by an earlier window in the process is accepted.
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;

    // m_hwnd is still null here, so this density only sizes the first window; it is read again
    // from the window itself once the window exists.
    m_dpi = screenDpi();
    // The client size is scaled, then the frame and caption are added, so the client area comes
    // out at the intended size.
    RECT outer{0, 0, scaled(kStationClientWidth), scaled(kStationClientHeight)};
    ::AdjustWindowRectEx(&outer, kStyle, FALSE, kExStyle);
    m_hwnd = ::CreateWindowExW(kExStyle, kStationClass, platform::widen(kStationWindowCaption).c_str(), kStyle,
                               CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                               nullptr, nullptr, instance, this);
    if (!m_hwnd)
        return false;
    m_dpi = screenDpi();
    makeFonts();
    // Controls come before the pictures so that m_list exists to take the image list, and fitting
    // on the screen comes before layout so that layout works on the final client size. The form
    // starts last, once there are controls to draw into.
    buildControls();
    makePictures();
    fitOnItsScreen();
    layout();
    StationForm::create();
    return true;
}

UINT StationWindow::screenDpi() const { return dpiOfWindow(m_hwnd); }

RECT StationWindow::workArea(const RECT& window) const
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

void StationWindow::fitOnItsScreen()
{
    // Larger than the screen (a small one at a large density): as large as its work area, the
    // columns narrower and the rows scrolling, so that Stop and the time stay on it.
    RECT r;
    ::GetWindowRect(m_hwnd, &r);
    const RECT w = workArea(r);
    const ScreenRect placed = fitOnScreen({r.left, r.top, r.right, r.bottom}, {w.left, w.top, w.right, w.bottom});
    // The window is moved only when fitOnScreen changed its rectangle.
    if (placed != ScreenRect{r.left, r.top, r.right, r.bottom})
        ::SetWindowPos(m_hwnd, nullptr, placed.left, placed.top, placed.width(), placed.height(),
                       SWP_NOZORDER | SWP_NOACTIVATE);
}

void StationWindow::makePictures()
{
    // The icons at the size the screen's density asks for; the list shows them from its small list.
    HIMAGELIST old = m_icons;
    // The icons are 16 pixels a side at 96 dpi, 20 at 120 dpi. The new list is handed to the list
    // view before the old one is destroyed, so the view never holds a destroyed list.
    m_icons = loadImageList(m_instance, scaled(16));
    if (m_list)
        ::SendMessageW(m_list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_icons));
    if (old)
        ::ImageList_Destroy(old);
}

// Only the fonts are remade here; layout sets them on the controls, so every call is followed by
// layout.
void StationWindow::makeFonts()
{
    // The ordinary window's font.
    remakeFormFonts(scaled(kFormFontPixels), m_font, m_boldFont);
}

void StationWindow::buildControls()
{
    // Every child starts at zero size, and layout places it. id is the control id that WM_COMMAND
    // reports.
    const auto make = [&](const wchar_t* cls, DWORD style, int id, const wchar_t* text = L"") {
        return ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, m_hwnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), m_instance, nullptr);
    };
    // Labels that run too long end in an ellipsis instead of being cut.
    const DWORD label = SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS;
    // The files lines are fitted to their width (the name shortened in its middle) and tell the whole
    // path in a tooltip, for which they take the mouse (SS_NOTIFY).
    m_files = make(L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY, idStationFiles);
    m_support = make(L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY, idStationSupport);
    // The rows are shown, not chosen: no sorting, no editing; the images are the ordinary window's.
    m_list =
        make(WC_LISTVIEWW, WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_NOSORTHEADER | LVS_SHAREIMAGELISTS, idStationList);
    m_totals = make(L"STATIC", label, idStationTotals);
    m_note = make(L"STATIC", label, idStationNote);
    m_stop = make(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, idStationStop, platform::widen(kStationStopCaption).c_str());

    ::SendMessageW(m_list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                   LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);

    // TTS_ALWAYSTIP shows the tips even while the window is not active.
    m_tooltip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr,
                                  m_instance, nullptr);
    for (HWND line : {m_files, m_support}) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // The tool is known by the line's handle, and the tooltip subclasses the line to see its
        // mouse; the text stays empty until fitFiles sets it.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = m_hwnd;
        tool.uId = reinterpret_cast<UINT_PTR>(line);
        tool.lpszText = const_cast<wchar_t*>(L"");
        ::SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    for (const StationColumnSpec& spec : kStationColumns) {
        // heading keeps the text alive while LVM_INSERTCOLUMNW reads it.
        std::wstring heading = platform::widen(spec.heading);
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        c.pszText = heading.data();
        // A first width only; fitColumns sets the widths again from the list's width on every
        // layout.
        c.cx = scaled(spec.width);
        c.iSubItem = column(spec.column);
        ::SendMessageW(m_list, LVM_INSERTCOLUMNW, WPARAM(column(spec.column)), reinterpret_cast<LPARAM>(&c));
    }
}

void StationWindow::layout()
{
    // The fonts are set on every layout, because a density change remakes them. The FALSE spares a
    // redraw here, since the controls are invalidated at the end.
    for (HWND c : {m_files, m_totals})
        ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(m_boldFont), FALSE);
    for (HWND c : {m_support, m_list, m_note, m_stop})
        ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    RECT client;
    ::GetClientRect(m_hwnd, &client);
    const int w = client.right, h = client.bottom;
    // A line as high as the font needs, which grows faster than the density at some sizes.
    const int m = scaled(kMargin), line = std::max(scaled(kLineHeight), fontHeight(m_hwnd, m_boldFont) + scaled(2));
    const int buttonW = scaled(kButtonWidth), buttonH = std::max(scaled(kButtonHeight), line + scaled(6));
    // The bottom row hangs from the client's bottom edge: with h = 400, m = 8 and buttonH = 26, it
    // starts at 366, and its texts at 366 + (26 - 18) / 2 = 370.
    const int bottomTop = h - m - buttonH;
    const int textTop = bottomTop + (buttonH - line) / 2;
    // Room for the widest totals there can be.
    const int totalsW =
        std::max(scaled(kTotalsWidth), textWidth(m_hwnd, m_boldFont, stationTotalsText(99999, 99999, 999)) + scaled(4));
    ::MoveWindow(m_files, m, m, w - 2 * m, line, TRUE);
    ::MoveWindow(m_support, m, m + line + scaled(2), w - 2 * m, line, TRUE);
    // The list fills the space between the two files lines and the bottom row, and its height
    // never goes below 0 in a tiny window.
    const int listTop = m + 2 * line + scaled(10);
    ::MoveWindow(m_list, m, listTop, w - 2 * m, std::max(0, bottomTop - m - listTop), TRUE);
    // This must come after the list has moved, since the column widths come from its new client
    // width.
    fitColumns();
    ::MoveWindow(m_totals, m, textTop, totalsW, line, TRUE);
    ::MoveWindow(m_note, 2 * m + totalsW, textTop, std::max(0, w - 4 * m - totalsW - buttonW), line, TRUE);
    ::MoveWindow(m_stop, w - m - buttonW, bottomTop, buttonW, buttonH, TRUE);
    // This must come after the lines have moved, since fitting reads their new client width.
    fitFiles();
    for (HWND c : {m_files, m_support, m_list, m_totals, m_note, m_stop})
        ::InvalidateRect(c, nullptr, TRUE);
}

void StationWindow::fitColumns()
{
    // The list's width less its borders and a vertical scroll bar: the columns need none across.
    RECT inside;
    ::GetClientRect(m_list, &inside);
    // The client rectangle already leaves out the border and any vertical scroll bar shown.
    const auto widths = stationColumnWidths(inside.right, int(m_dpi));
    for (std::size_t i = 0; i < widths.size(); ++i)
        ::SendMessageW(m_list, LVM_SETCOLUMNWIDTH, WPARAM(i), widths[i]);
}

void StationWindow::fitFiles()
{
    // Each line goes with its stored text and the font layout gave it: bold for the firmware,
    // plain for the support.
    for (auto [label, line, font] :
         {std::tuple{m_files, &m_firmwareLine, m_boldFont}, std::tuple{m_support, &m_supportLine, m_font}}) {
        RECT r;
        ::GetClientRect(label, &r);
        const std::string shown =
            line->fitted(r.right, [&](const std::string& text) { return textWidth(label, font, text); });
        ::SetWindowTextW(label, platform::widen(shown).c_str());
        // The tip gives the whole path, or the line's own text when it has no path.
        std::wstring tip = platform::widen(line->path.empty() ? line->text() : line->path);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = m_hwnd;
        tool.uId = reinterpret_cast<UINT_PTR>(label);
        // tip has to live until TTM_UPDATETIPTEXTW returns, which it does within this step of the
        // loop.
        tool.lpszText = tip.data();
        ::SendMessageW(m_tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // A long path wraps in its tooltip instead of running off the screen.
    ::SendMessageW(m_tooltip, TTM_SETMAXTIPWIDTH, 0, scaled(600));
}

void StationWindow::show(int showCommand)
{
    ::ShowWindow(m_hwnd, showCommand);
    ::UpdateWindow(m_hwnd);
    // Polling starts only once the window is on the screen, at the default interval.
    setTimer(true);
}

// m_timerOn records whether SetTimer succeeded, and the timer is killed only when it is running.
void StationWindow::setTimer(bool on, std::chrono::milliseconds interval)
{
    // SetTimer on a running timer sets its interval anew.
    if (on && m_hwnd)
        m_timerOn = ::SetTimer(m_hwnd, kPollTimer, UINT(interval.count()), nullptr) != 0;
    else if (!on && m_timerOn) {
        ::KillTimer(m_hwnd, kPollTimer);
        m_timerOn = false;
    }
}

int StationWindow::run()
{
    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on failure, and both end the loop.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // IsDialogMessageW handles Tab and Enter between the list and Stop.
        if (m_hwnd && ::IsDialogMessageW(m_hwnd, &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    // The window went with nothing running (the close stopped the station as Ctrl-C does), or the
    // system ended the loop: the running updates end at their next step, as after Stop.
    while (!exitStatus()) {
        // With no window left, Stop is pressed and polled in turn, waiting up to one poll interval
        // or until any input arrives, until the form reports an exit status.
        stopClick();
        pollTimer();
        if (!exitStatus())
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(kStationPollInterval.count()), QS_ALLINPUT);
    }
    // The loop above ends only once exitStatus holds a value.
    return *exitStatus();
}

// --- drawing ----------------------------------------------------------------------------------------

void StationWindow::drawRow(std::size_t index, const StationRow& row)
{
    // Before create, or after the window is gone, rows are not drawn.
    if (!m_list)
        return;
    const int item = int(index);
    const auto count = int(::SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0));
    // Empty items are appended up to index, so row 5 on an empty list adds items 0 to 5.
    for (int i = count; i <= item; ++i) {
        LVITEMW add{};
        add.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        add.iItem = i;
        add.pszText = const_cast<wchar_t*>(L"");
        // I_IMAGENONE leaves the first column without an icon.
        add.iImage = I_IMAGENONE;
        ::SendMessageW(m_list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&add));
    }
    // wide keeps the text alive while LVM_SETITEMW reads it.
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
    // An icon index outside 0 to kImageListCount - 1 shows no icon.
    icon.iImage = row.icon >= 0 && row.icon < kImageListCount ? row.icon : I_IMAGENONE;
    ::SendMessageW(m_list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&icon));
    ::SendMessageW(m_list, LVM_REDRAWITEMS, WPARAM(item), LPARAM(item));
}

LRESULT StationWindow::customDraw(NMLVCUSTOMDRAW& draw)
{
    const DWORD stage = draw.nmcd.dwDrawStage;
    // Asking for item notifications is what brings the item and subitem stages below.
    if (stage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    const std::size_t index = draw.nmcd.dwItemSpec;
    // An item the list holds beyond the form's rows gets the list's default drawing.
    if (index >= rows().size())
        return CDRF_DODEFAULT;
    const StationRow& row = rows()[index];
    if (stage == CDDS_ITEMPREPAINT || stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
        // The row's colour says how its update ended; a click must not hide it under the selection's.
        // Its text is set with its background, for the system's colours (a high-contrast theme too).
        draw.nmcd.uItemState &= ~UINT(CDIS_SELECTED | CDIS_FOCUS);
        const COLORREF text = ::GetSysColor(COLOR_WINDOWTEXT), base = ::GetSysColor(COLOR_WINDOW);
        const RowColours colours = stationRowColours(row.tone, rgb(text), rgb(base));
        draw.clrText = colorRef(colours.text);
        // A tone without a background of its own gets the window colour.
        draw.clrTextBk = colours.background ? colorRef(*colours.background) : base;
        // The item stage asks for each subitem and for a postpaint; CDRF_NEWFONT tells the list
        // that the colours were changed.
        if (stage == CDDS_ITEMPREPAINT)
            return CDRF_NEWFONT | CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        return CDRF_NEWFONT;
    }
    // Only rows with a percentage (0 or above) get the bar.
    if (stage == CDDS_ITEMPOSTPAINT && row.percent >= 0) {
        // The step's name at the left of its cell, the bar of its percentage at the right.
        RECT cell{};
        // LVM_GETSUBITEMRECT takes the subitem in top and the part wanted in left.
        cell.top = column(StationColumn::Progress);
        cell.left = LVIR_BOUNDS;
        if (!::SendMessageW(m_list, LVM_GETSUBITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&cell)))
            return CDRF_DODEFAULT;
        HDC dc = draw.nmcd.hdc;
        // The cell is shrunk by a pixel on each side, which leaves the grid lines intact.
        RECT inner{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
        if (inner.right <= inner.left || inner.bottom <= inner.top)
            return CDRF_DODEFAULT;
        ::FillRect(dc, &inner, ::GetSysColorBrush(COLOR_WINDOW));
        HGDIOBJ oldFont = ::SelectObject(dc, m_font);
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(dc, &metrics);
        // The bar is 70 pixels wide at 96 dpi, sized against the font's height.
        const CellRect b = barInCell({inner.left, inner.top, inner.right, inner.bottom}, scaled(kBarWidth), scaled(2),
                                     int(metrics.tmHeight));
        RECT bar{b.left, b.top, b.right, b.bottom};
        // The name runs from 4 pixels inside the cell to 4 pixels before the bar, ending in an
        // ellipsis when too long.
        RECT caption{inner.left + scaled(4), inner.top, bar.left - scaled(4), inner.bottom};
        // The DC is the list's, so its mode, colour and font are put back before the bar is drawn.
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
    // The lines are kept so that each later layout fits them to the new width.
    m_firmwareLine = firmware;
    m_supportLine = support;
    fitFiles();
}

void StationWindow::drawNote(const std::string& text) { ::SetWindowTextW(m_note, platform::widen(text).c_str()); }

void StationWindow::setStopEnabled(bool enabled)
{
    if (m_stop)
        ::EnableWindow(m_stop, enabled ? TRUE : FALSE);
}

// MB_DEFBUTTON2 makes No the default, so Enter alone does not confirm.
bool StationWindow::askYesNo(const std::string& text)
{
    // The station goes on meanwhile: the box's own loop keeps delivering the timer.
    return ::MessageBoxW(m_hwnd, platform::widen(text).c_str(), platform::widen(kApplicationTitle).c_str(),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void StationWindow::stationEnded(int status, bool closeWaits)
{
    // Only a stop request is listened for now (a signal that closes the window).
    setTimer(true, kStationIdleInterval);
    drawNote(stationEndedText(status));
    // When closeWaits is set, the window closes by itself now that the station has ended.
    if (closeWaits)
        closeWindow();
}

void StationWindow::closeWindow()
{
    // Posting goes through WM_CLOSE, and so through closeRequested, after the message being
    // handled.
    if (m_hwnd)
        ::PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
}

// --- events ----------------------------------------------------------------------------------------

LRESULT CALLBACK StationWindow::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* window = static_cast<StationWindow*>(windowObject(hwnd, msg, lParam));
    // Messages that come before the object is known get the default handling.
    if (!window)
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    // Setting m_hwnd here lets handle use it for the messages sent while CreateWindowExW is still
    // running.
    if (msg == WM_NCCREATE)
        window->m_hwnd = hwnd;
    return window->handle(msg, wParam, lParam);
}

LRESULT StationWindow::handle(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The updates stop at their next piece, and the window goes once they have ended.
    if (const auto answer = sessionEnd(msg, wParam, [this] { pollTimer(); }))
        return *answer;
    switch (msg) {
    case WM_TIMER:
        // The m_timerOn check ignores a WM_TIMER already queued when the timer was killed.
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
    // Static labels draw in the button colours, matching the class's COLOR_BTNFACE background.
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SIZE:
        // WM_SIZE also comes during CreateWindowExW, before the controls exist, and layout then
        // waits for create.
        if (m_list)
            layout();
        return 0;
    case WM_GETMINMAXINFO: {
        // Never larger than the screen's work area, however large the density.
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        RECT r{};
        if (m_hwnd)
            ::GetWindowRect(m_hwnd, &r);
        const RECT w = workArea(r);
        // At 192 dpi the minimum width is 960; on a work area 800 wide, it becomes 800.
        info->ptMinTrackSize = {std::min<LONG>(scaled(kMinimumWidth), w.right - w.left),
                                std::min<LONG>(scaled(kMinimumHeight), w.bottom - w.top)};
        return 0;
    }
    case WM_DPICHANGED: {
        // The fonts and pictures are remade before SetWindowPos, whose WM_SIZE lays the window out
        // with them; the layout after it covers a move that leaves the size as it was.
        m_dpi = HIWORD(wParam);
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        makeFonts();
        makePictures();
        ::SetWindowPos(m_hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        layout();
        return 0;
    }
    case WM_CLOSE:
        // The window stays when closeRequested returns false.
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
        m_files = m_support = m_list = m_totals = m_note = m_stop = m_tooltip = nullptr;
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    }
    // m_hwnd can be null here only after WM_NCDESTROY, which returns above.
    return ::DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

} // namespace nqv::win32
