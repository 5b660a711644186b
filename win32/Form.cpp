#include "win32/Form.h"

#include "frontend/FormConstants.h"
#include "frontend/FormFit.h"
#include "frontend/FormLayout.h"
#include "frontend/Placement.h"
#include "frontend/StationForm.h"
#include "win32/SessionEnd.h"
#include "platform/windows/Utf8.h"
#include "win32/ControlIds.h"
#include "win32/Controls.h"
#include "win32/FormMeasure.h"
#include "win32/Pictures.h"

#include <commdlg.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nqv::win32 {

namespace {

// Where Windows' common file dialog keeps what it remembers of each program: the last folder, its
// size, the names chosen (whatever the flags say: no flag of the dialog turns the last-folder list
// off).
constexpr const wchar_t* kDialogMemoryKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32";

struct RegistryValue {
    DWORD type = 0;
    std::vector<BYTE> data;
    bool operator==(const RegistryValue&) const = default;
};

struct RegistryTree {
    bool exists = false;
    bool whole = true; // false: a part could not be read, and the key is left alone
    std::map<std::wstring, RegistryValue> values;
    std::map<std::wstring, RegistryTree> keys;
};

RegistryTree readTree(const std::wstring& path)
{
    RegistryTree tree;
    HKEY key = nullptr;
    const LONG opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    tree.exists = opened != ERROR_FILE_NOT_FOUND;
    tree.whole = opened == ERROR_SUCCESS || opened == ERROR_FILE_NOT_FOUND;
    if (opened != ERROR_SUCCESS)
        return tree;
    DWORD keys = 0, longestKey = 0, values = 0, longestName = 0, largest = 0;
    ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &keys, &longestKey, nullptr, &values, &longestName, &largest,
                       nullptr, nullptr);
    for (DWORD i = 0; i < values; ++i) {
        std::wstring name(longestName + 1, L'\0');
        DWORD nameLength = DWORD(name.size());
        RegistryValue value;
        value.data.resize(largest + 1);
        DWORD size = DWORD(value.data.size());
        if (::RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &value.type, value.data.data(), &size) !=
            ERROR_SUCCESS) {
            tree.whole = false;
            continue;
        }
        name.resize(nameLength);
        value.data.resize(size);
        tree.values.emplace(std::move(name), std::move(value));
    }
    std::vector<std::wstring> names;
    for (DWORD i = 0; i < keys; ++i) {
        std::wstring name(longestKey + 1, L'\0');
        DWORD length = DWORD(name.size());
        if (::RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            names.push_back(name.substr(0, length));
        else
            tree.whole = false;
    }
    ::RegCloseKey(key);
    for (const std::wstring& name : names)
        tree.keys.emplace(name, readTree(path + L"\\" + name));
    return tree;
}

// Puts the keys under `path` back as `before` holds them: what was added goes, what was changed or
// removed comes back. What did not change is not touched.
void restoreTree(const std::wstring& path, const RegistryTree& before)
{
    const RegistryTree now = readTree(path);
    // What could not be read whole, before or now, is not ours to rewrite.
    if (!before.whole || !now.whole)
        return;
    if (!before.exists) {
        if (now.exists)
            ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
        return;
    }
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return;
    for (const auto& [name, value] : now.values)
        if (!before.values.contains(name))
            ::RegDeleteValueW(key, name.c_str());
    for (const auto& [name, value] : before.values) {
        const auto it = now.values.find(name);
        if (it == now.values.end() || !(it->second == value))
            ::RegSetValueExW(key, name.c_str(), 0, value.type, value.data.data(), DWORD(value.data.size()));
    }
    ::RegCloseKey(key);
    for (const auto& [name, sub] : now.keys)
        if (!before.keys.contains(name))
            ::RegDeleteTreeW(HKEY_CURRENT_USER, (path + L"\\" + name).c_str());
    for (const auto& [name, sub] : before.keys)
        restoreTree(path + L"\\" + name, sub);
}

constexpr UINT_PTR kTimer1 = 1;
// Posted to the form: run what waits for the end of the event being handled.
constexpr UINT kMsgLater = WM_APP + 10;
const COLORREF kInfoBackground = RGB(0xFF, 0xFF, 0xE1); // clInfoBk
const COLORREF kNavy = RGB(0x00, 0x00, 0x80);
const COLORREF kMaroon = RGB(0x80, 0x00, 0x00);

// A message of the core may break its lines with a lone carriage return or line feed.
std::wstring boxText(const std::string& text)
{
    std::wstring in = platform::widen(text), out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const wchar_t c = in[i];
        if (c == L'\r' || c == L'\n') {
            out += L"\r\n";
            if (c == L'\r' && i + 1 < in.size() && in[i + 1] == L'\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// A button's glyph list at `side` pixels: the picture for each state of a push button (normal, hot,
// pressed, disabled, default, stylus hot), from a strip of the normal and the disabled glyph drawn
// `drawn` pixels a side.
HIMAGELIST loadGlyph(HINSTANCE instance, int id, int drawn, int side)
{
    return makeImageList(loadPictureStrip(instance, id, drawn, 2, side), {0, 0, 0, 1, 0, 0});
}

// Each control of the form's description, in the order of its rows.
constexpr std::array<HWND TForm1::*, kControlCount> kControls{
    &TForm1::StaticText_mode7, &TForm1::Image1, &TForm1::Label1,      &TForm1::StaticText1, &TForm1::open_file,
    &TForm1::Image2,           &TForm1::Label6, &TForm1::HW_Label,    &TForm1::Gauge1,      &TForm1::Image3,
    &TForm1::Label7,           &TForm1::Gauge2, &TForm1::StaticText3, &TForm1::Image4,      &TForm1::close_btn,
};
static_assert(idClose_btn - idStaticText_mode7 + 1 == int(kControlCount),
              "one identifier a control, in the rows' order");

// The window class and styles of a control of `kind`.
struct ControlClass {
    const wchar_t* name;
    DWORD style;
    DWORD exStyle;
};

ControlClass controlClass(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Label: return {L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0};
    case ControlKind::Bevelled: return {L"STATIC", SS_LEFT | SS_NOPREFIX, WS_EX_STATICEDGE};
    case ControlKind::Badge: return {L"STATIC", SS_LEFT | SS_NOPREFIX | SS_SUNKEN, 0};
    case ControlKind::Image: return {kImageClass, 0, 0};
    case ControlKind::Button: return {L"BUTTON", BS_PUSHBUTTON, 0};
    case ControlKind::Gauge: return {kGaugeClass, 0, 0};
    }
    return {L"STATIC", 0, 0};
}

constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;

} // namespace

TForm1::TForm1(DeviceInterface& device, Clock& clock, std::span<const std::uint8_t> builtInSupportImage,
               double timeSpeed)
    : FormWindow(device, clock, builtInSupportImage), m_tickMs(UINT(tickInterval(timeSpeed).count()))
{}

TForm1::~TForm1()
{
    // The update's thread hands its work to this window: it ends before the window goes.
    abandonUpdate();
    if (m_hwnd)
        ::DestroyWindow(m_hwnd);
    for (HIMAGELIST list : {ImageList1, m_openGlyph, m_exitGlyph})
        if (list)
            ::ImageList_Destroy(list);
    for (HGDIOBJ object :
         {static_cast<HGDIOBJ>(m_font), static_cast<HGDIOBJ>(m_boldFont), static_cast<HGDIOBJ>(m_infoBrush)})
        if (object)
            ::DeleteObject(object);
}

int TForm1::scaled(int pixels) const { return ::MulDiv(pixels, int(m_dpi), 96); }

bool TForm1::create(HINSTANCE instance)
{
    m_instance = instance;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    if (!registerControlClasses(instance))
        return false;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &TForm1::windowProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kFormClass;
    wc.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kResAppIcon), IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kResAppIcon), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;

    m_infoBrush = ::CreateSolidBrush(kInfoBackground);

    buildMenu();
    m_dpi = screenDpi();
    RECT outer{0, 0, scaled(kClientWidth), scaled(kClientHeight)};
    ::AdjustWindowRectEx(&outer, kFormStyle, TRUE, kFormExStyle);
    m_hwnd = ::CreateWindowExW(kFormExStyle, kFormClass, platform::widen(kWindowCaption).c_str(), kFormStyle, kFormLeft,
                               kFormTop, outer.right - outer.left, outer.bottom - outer.top, nullptr, MainMenu1,
                               instance, this);
    if (!m_hwnd)
        return false;
    m_dpi = screenDpi();
    makeFonts();
    buildControls();
    makePictures();
    layout();
    return true;
}

UINT TForm1::screenDpi() const { return dpiOfWindow(m_hwnd); }

RECT TForm1::workArea(const RECT& window) const
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

void TForm1::makePictures()
{
    // At the size the screen's density asks for; the old lists go once nothing draws from them.
    const HIMAGELIST old[] = {ImageList1, m_openGlyph, m_exitGlyph};
    ImageList1 = loadImageList(m_instance, scaled(16));
    m_openGlyph = loadGlyph(m_instance, kResGlyphOpenFolder, controlSpec(Control::open_file).glyphSize,
                            scaled(controlSpec(Control::open_file).glyphSize));
    m_exitGlyph = loadGlyph(m_instance, kResGlyphExitDoor, controlSpec(Control::close_btn).glyphSize,
                            scaled(controlSpec(Control::close_btn).glyphSize));
    for (auto [button, glyph] : {std::pair{open_file, m_openGlyph}, std::pair{close_btn, m_exitGlyph}}) {
        BUTTON_IMAGELIST list{};
        list.himl = glyph;
        list.margin = {scaled(4), 0, 0, 0};
        list.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
        ::SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
    }
    for (HWND image : {Image1, Image2, Image3, Image4})
        imageShow(image, ImageList1, imageShownIcon(image));
    for (HIMAGELIST list : old)
        if (list)
            ::ImageList_Destroy(list);
}

void TForm1::makeFonts()
{
    // The old form's own font: "MS Sans Serif", 11 pixels high at 96 dots per inch.
    remakeFormFonts(scaled(kFormFontPixels), m_font, m_boldFont);
}

void TForm1::buildMenu()
{
    MainMenu1 = ::CreateMenu();
    ::AppendMenuW(MainMenu1, MF_STRING, cmdClose1, platform::widen(kClose1Caption).c_str());
    Options1 = ::CreatePopupMenu();
    ::AppendMenuW(Options1, MF_STRING, cmdBootmode71, platform::widen(kBootmode71Caption).c_str());
    // A radio item: its check mark is the bullet.
    MENUITEMINFOW radio{};
    radio.cbSize = sizeof radio;
    radio.fMask = MIIM_FTYPE;
    radio.fType = MFT_STRING | MFT_RADIOCHECK;
    ::SetMenuItemInfoW(Options1, cmdBootmode71, FALSE, &radio);
    ::AppendMenuW(Options1, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(Options1, MF_STRING, cmdStation, platform::widen(kStationMenuCaption).c_str());
    ::AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(Options1), platform::widen(kOptions1Caption).c_str());
    HMENU help = ::CreatePopupMenu();
    ::AppendMenuW(help, MF_STRING, cmdAbout1, platform::widen(kAbout1Caption).c_str());
    ::AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(help), platform::widen(kHelp1Caption).c_str());
}

void TForm1::buildControls()
{
    // Windows moves the focus with Tab in the order the controls are made: the rows' order.
    for (const ControlSpec& spec : kFormControls) {
        const ControlClass cls = controlClass(spec.kind);
        DWORD style = WS_CHILD | cls.style;
        if (spec.visible)
            style |= WS_VISIBLE;
        if (!spec.enabled)
            style |= WS_DISABLED;
        if (spec.tabOrder >= 0)
            style |= WS_TABSTOP;
        const int id = idStaticText_mode7 + static_cast<int>(spec.control);
        this->*kControls[static_cast<std::size_t>(spec.control)] =
            ::CreateWindowExW(cls.exStyle, cls.name, platform::widen(spec.caption).c_str(), style, 0, 0, 0, 0, m_hwnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), m_instance, nullptr);
    }
    for (HWND g : {Gauge1, Gauge2}) {
        gaugeSetForeColor(g, kMaroon);
        gaugeSetProgress(g, 0);
    }
}

void TForm1::layout()
{
    // Each control at its scaled place in its font first: what it measures then is what it shows.
    for (const ControlSpec& spec : kFormControls) {
        HWND c = control(spec.control);
        const ControlRect& r = spec.rect;
        ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(spec.bold ? m_boldFont : m_font), FALSE);
        ::MoveWindow(c, scaled(r.left), scaled(r.top), scaled(r.width), scaled(r.height), FALSE);
    }
    m_fitted = fitForm(int(m_dpi), win32FormMeasure([this](Control c) { return control(c); }));

    // The client area is the form's, whatever the menu bar's height: correct the frame once it is known.
    m_scroll = 0;
    ::ShowScrollBar(m_hwnd, SB_VERT, FALSE);
    RECT client, frame;
    ::GetClientRect(m_hwnd, &client);
    ::GetWindowRect(m_hwnd, &frame);
    int width = (frame.right - frame.left) + m_fitted.clientWidth - client.right;
    const int height = (frame.bottom - frame.top) + m_fitted.clientHeight - client.bottom;

    // At its form position, moved just enough to be inside the work area of the screen it is on;
    // higher than the work area, as high as it, with a scroll bar beside the form.
    const RECT r{frame.left, frame.top, frame.left + width, frame.top + height};
    const RECT w = workArea(r);
    const bool scrolls = height > w.bottom - w.top;
    if (scrolls)
        width += ::GetSystemMetrics(SM_CXVSCROLL);
    const ScreenRect placed = fitOnScreen({frame.left, frame.top, frame.left + width, frame.top + height},
                                          {w.left, w.top, w.right, w.bottom});
    ::SetWindowPos(m_hwnd, nullptr, placed.left, placed.top, placed.width(), placed.height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (scrolls) {
        ::ShowScrollBar(m_hwnd, SB_VERT, TRUE);
        ::GetClientRect(m_hwnd, &client);
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMax = m_fitted.clientHeight - 1;
        info.nPage = UINT(std::max<LONG>(1, client.bottom));
        ::SetScrollInfo(m_hwnd, SB_VERT, &info, TRUE);
    }
    placeControls();
    ::RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TForm1::placeControls()
{
    for (const ControlSpec& spec : kFormControls) {
        const ControlRect& r = m_fitted.rect(spec.control);
        ::MoveWindow(control(spec.control), r.left, r.top - m_scroll, r.width, r.height, FALSE);
    }
}

SCROLLINFO TForm1::scrollInfo() const
{
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!::GetScrollInfo(m_hwnd, SB_VERT, &info))
        info.nPage = 0;
    return info;
}

void TForm1::scrollTo(int position)
{
    const SCROLLINFO info = scrollInfo();
    if (info.nPage == 0)
        return;
    position = std::clamp(position, 0, std::max(0, info.nMax - int(info.nPage) + 1));
    if (position == m_scroll)
        return;
    const int by = m_scroll - position;
    m_scroll = position;
    ::SetScrollPos(m_hwnd, SB_VERT, position, TRUE);
    // The controls move with the form, and each is drawn afresh where it comes into sight.
    ::ScrollWindowEx(m_hwnd, 0, by, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    ::RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TForm1::scrollCommand(int code)
{
    const SCROLLINFO info = scrollInfo();
    const int line = scaled(16), page = std::max(line, int(info.nPage) - line);
    switch (code) {
    case SB_LINEUP: scrollTo(m_scroll - line); break;
    case SB_LINEDOWN: scrollTo(m_scroll + line); break;
    case SB_PAGEUP: scrollTo(m_scroll - page); break;
    case SB_PAGEDOWN: scrollTo(m_scroll + page); break;
    case SB_TOP: scrollTo(0); break;
    case SB_BOTTOM: scrollTo(info.nMax); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: scrollTo(info.nTrackPos); break;
    }
}

void TForm1::scrollIntoSight(HWND c)
{
    if (!c || !::IsChild(m_hwnd, c) || !(::GetWindowLongPtrW(m_hwnd, GWL_STYLE) & WS_VSCROLL))
        return;
    RECT client, r;
    ::GetClientRect(m_hwnd, &client);
    ::GetWindowRect(c, &r);
    ::MapWindowPoints(HWND_DESKTOP, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
    if (r.top < 0)
        scrollTo(m_scroll + r.top);
    else if (r.bottom > client.bottom)
        scrollTo(m_scroll + (r.bottom - client.bottom));
}

void TForm1::show(int showCommand)
{
    ::ShowWindow(m_hwnd, showCommand);
    ::UpdateWindow(m_hwnd);
    focusFirstStopIfNone();
}

int TForm1::run()
{
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (m_hwnd && ::IsDialogMessageW(m_hwnd, &msg)) {
            scrollIntoSight(::GetFocus()); // Tab to a button out of sight
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}

// --- drawing ----------------------------------------------------------------------------------------

void TForm1::SetIcon(HWND image, int index)
{
    imageShow(image, ImageList1, -1);
    imageShow(image, ImageList1, index);
}

HWND TForm1::control(Control c) const { return this->*kControls[static_cast<std::size_t>(c)]; }

HWND TForm1::gauge(Gauge g) const { return g == Gauge::Gauge1 ? Gauge1 : Gauge2; }

void TForm1::setIcon(Control image, int index) { SetIcon(control(image), index); }

void TForm1::setControlVisible(Control c, bool visible) { ::ShowWindow(control(c), visible ? SW_SHOW : SW_HIDE); }

void TForm1::setControlEnabled(Control c, bool enabled)
{
    ::EnableWindow(control(c), enabled ? TRUE : FALSE);
    if (enabled)
        focusFirstStopIfNone();
}

HWND TForm1::firstTabStop() const
{
    const ControlSpec* first = nullptr;
    for (const ControlSpec& spec : kFormControls)
        if (spec.tabOrder >= 0 && (!first || spec.tabOrder < first->tabOrder))
            first = &spec;
    return first ? control(first->control) : nullptr;
}

namespace {

bool canHaveFocus(HWND control) { return control && ::IsWindowEnabled(control) && ::IsWindowVisible(control); }

} // namespace

void TForm1::focusFirstStopIfNone()
{
    // The first Tab stop has the focus from the start; it cannot take it while disabled, so it takes
    // it once it is enabled, unless the operator has put the focus on another control meanwhile.
    HWND first = firstTabStop();
    if (!m_hwnd || !canHaveFocus(first))
        return;
    HWND focused = ::GetFocus();
    if (focused && focused != m_hwnd && ::IsChild(m_hwnd, focused) && canHaveFocus(focused))
        return;
    if (::GetActiveWindow() == m_hwnd)
        ::SetFocus(first);
    else if (!canHaveFocus(m_focus)) // the window takes it back when it is active again
        m_focus = first;
}

void TForm1::setControlText(Control c, const std::string& text)
{
    ::SetWindowTextW(control(c), platform::widen(text).c_str());
}

void TForm1::setBootmode71Checked(bool checked)
{
    ::CheckMenuItem(Options1, cmdBootmode71, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

bool TForm1::timerEnabled() const { return m_timerOn; }

void TForm1::later(std::function<void()> task)
{
    const std::lock_guard<std::mutex> lock(m_laterMutex);
    m_later.push_back(std::move(task));
    if (m_hwnd)
        ::PostMessageW(m_hwnd, kMsgLater, 0, 0);
}

void TForm1::closeWindow()
{
    if (m_hwnd)
        ::SendMessageW(m_hwnd, WM_CLOSE, 0, 0);
}

void TForm1::setGaugeRange(Gauge g, std::int64_t maximum) { gaugeSetMax(gauge(g), maximum); }

void TForm1::setGaugeProgress(Gauge g, std::int64_t progress) { gaugeSetProgress(gauge(g), progress); }

// --- boxes, dialog ---------------------------------------------------------------------------------

void TForm1::showMessage(const std::string& text)
{
    runMessageBox(boxText(text), platform::widen(kApplicationTitle), MB_OK);
}

void TForm1::showError(const std::string& text)
{
    runMessageBox(boxText(text), platform::widen(kErrorTitle), MB_OK | MB_ICONERROR);
}

void TForm1::runMessageBox(const std::wstring& text, const std::wstring& title, UINT type)
{
    ::MessageBoxW(m_hwnd, text.c_str(), title.c_str(), type);
}

std::optional<std::string> TForm1::chooseFirmwareFile()
{
    // Long enough for any path Windows allows.
    std::vector<wchar_t> name(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_hwnd;
    dialog.lpstrFilter = L"Hex files (*.hex)\0*.HEX\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = DWORD(name.size());
    // A typed name need not exist: the update itself reports a missing file.
    // Nothing kept between runs: the choice is not added to the recent documents, and what the dialog
    // wrote into its own memory of this program is taken out again once it is closed. (A change another
    // program's dialog makes to those keys while ours is open would go too: a folder less remembered.)
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_DONTADDTORECENT;
    const RegistryTree remembered = readTree(kDialogMemoryKey);
    const bool chosen = runFileDialog(dialog);
    restoreTree(kDialogMemoryKey, remembered);
    if (!chosen || name[0] == L'\0')
        return std::nullopt;
    return platform::narrow(name.data());
}

bool TForm1::runFileDialog(OPENFILENAMEW& dialog) { return ::GetOpenFileNameW(&dialog) != FALSE; }

void TForm1::setTimerEnabled(bool on)
{
    if (on && !m_timerOn)
        m_timerOn = ::SetTimer(m_hwnd, kTimer1, m_tickMs, nullptr) != 0;
    else if (!on && m_timerOn) {
        ::KillTimer(m_hwnd, kTimer1);
        m_timerOn = false;
    }
}

void TForm1::focusCloseButton()
{
    ::SetFocus(close_btn);
    scrollIntoSight(close_btn);
    ::SendMessageW(close_btn, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

// --- events ----------------------------------------------------------------------------------------

void TForm1::bootmode71Command()
{
    const bool checked = !(::GetMenuState(Options1, cmdBootmode71, MF_BYCOMMAND) & MF_CHECKED);
    setBootmode71Checked(checked);
    Bootmode71Click(checked);
}

void TForm1::stationCommand()
{
    // The running update holds the machine and the window: the station waits for another moment.
    if (updateRunning() || m_stationFirmware)
        return;
    const std::optional<std::string> firmware = chooseFirmwareFile();
    if (!firmware || updateRunning())
        return;
    // A station that is refused (its log is the firmware file, say) leaves the window as it was.
    if (!m_stationStart || !m_stationStart(*firmware))
        return;
    m_stationFirmware = firmware;
    closeWindow();
}

LRESULT CALLBACK TForm1::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* form = static_cast<TForm1*>(windowObject(hwnd, msg, lParam));
    if (!form)
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCCREATE)
        form->m_hwnd = hwnd;
    return form->handle(msg, wParam, lParam);
}

LRESULT TForm1::handle(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // An update stops at its next piece and the window then closes; without one it closes now.
    if (const auto answer = sessionEnd(msg, wParam, [this] { interruptWatch(); }))
        return *answer;
    switch (msg) {
    case WM_TIMER:
        if (wParam == kTimer1 && m_timerOn)
            Timer1Timer();
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case idOpen_file:
            if (HIWORD(wParam) == BN_CLICKED)
                open_fileClick();
            return 0;
        case idClose_btn:
        case cmdClose1: Beenden1Click(); return 0;
        case cmdBootmode71: bootmode71Command(); return 0;
        case cmdAbout1: About1Click(); return 0;
        case cmdStation: stationCommand(); return 0;
        }
        break;
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        if (reinterpret_cast<HWND>(lParam) == StaticText_mode7) {
            ::SetTextColor(dc, kNavy);
            ::SetBkColor(dc, kInfoBackground);
            return reinterpret_cast<LRESULT>(m_infoBrush);
        }
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DPICHANGED: {
        m_dpi = HIWORD(wParam);
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(m_hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        makeFonts();
        makePictures();
        layout();
        return 0;
    }
    case WM_VSCROLL: scrollCommand(LOWORD(wParam)); return 0;
    case WM_MOUSEWHEEL:
        if (::GetWindowLongPtrW(m_hwnd, GWL_STYLE) & WS_VSCROLL) {
            scrollTo(m_scroll - GET_WHEEL_DELTA_WPARAM(wParam) * 3 * scaled(16) / WHEEL_DELTA);
            return 0;
        }
        break;
    case WM_ACTIVATE:
        // A window that is not a dialog box keeps no focus of its own: the control that had it
        // gets it back when the window is active again (after a box, or another program).
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focused = ::GetFocus();
            if (focused && ::IsChild(m_hwnd, focused))
                m_focus = focused;
        }
        break;
    case WM_SETFOCUS:
        if (canHaveFocus(m_focus))
            ::SetFocus(m_focus);
        else if (canHaveFocus(firstTabStop()))
            ::SetFocus(firstTabStop());
        return 0;
    case WM_CLOSE:
        if (closeRequested() && m_hwnd)
            ::DestroyWindow(m_hwnd);
        return 0;
    case kMsgLater:
        // One at a time, in the order asked: a task that opens a box runs a loop of its own, which
        // runs those after it as their messages come.
        for (;;) {
            std::function<void()> task;
            {
                const std::lock_guard<std::mutex> lock(m_laterMutex);
                if (m_later.empty())
                    break;
                task = std::move(m_later.front());
                m_later.pop_front();
            }
            task();
        }
        return 0;
    case WM_DESTROY:
        FormClose();
        ::PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        HWND hwnd = m_hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        {
            const std::lock_guard<std::mutex> lock(m_laterMutex);
            m_hwnd = nullptr;
        }
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    }
    return ::DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

} // namespace nqv::win32
