// Both Win32 windows in this process at 96, 120, 144 and 192 dpi on a 1366 x 768 laptop screen with a
// task bar (the density and the work area stood in by the test): every text whole as GDI measures it
// in the control's font, the form's own geometry at 96 dpi, the windows within the work area with
// every control within reach, the pictures at the density's size, the station's rows readable.
#include "frontend/Contrast.h"
#include "frontend/FormConstants.h"
#include "frontend/FormLayout.h"
#include "frontend/StationColumns.h"
#include "frontend/StationForm.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "platform/windows/Utf8.h"
#include "sim/SimBus.h"
#include "start/Options.h"
#include "start/Plan.h"
#include "tests/support/HexFile.h"
#include "upload/SupportImage.h"
#include "win32/ControlIds.h"
#include "win32/Form.h"
#include "win32/StationWindow.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace nqv::test {
namespace {

namespace fs = std::filesystem;

// The work area every window here is told it has: the full 1366-pixel width and 768 less 40 pixels
// of height, so 728 pixels tall, with its origin at the top left.
constexpr RECT kLaptopWorkArea{0, 0, 1366, 768 - 40};

// Scales a 96-dpi length to `dpi` with MulDiv, which rounds to nearest: 16 at 120 dpi is 1920 / 96
// = 20, 18 at 144 dpi is 2592 / 96 = 27, and 4 at 120 dpi is 480 / 96 = 5.
int scaled(int pixels, UINT dpi) { return ::MulDiv(pixels, int(dpi), 96); }

// Answers the form's questions about its screen with a fixed density and the laptop's work area,
// so the layout it builds is the same whatever screen runs the test.
class LaptopForm : public win32::TForm1 {
public:
    LaptopForm(DeviceInterface& device, Clock& clock, UINT dpi)
        : TForm1(device, clock, builtInSupportImage()), m_dpi(dpi)
    {}

protected:
    UINT screenDpi() const override { return m_dpi; }
    // The monitor rectangle passed in is ignored: any window position gets the same work area.
    RECT workArea(const RECT&) const override { return kLaptopWorkArea; }

private:
    UINT m_dpi;
};

// The station window with the same fixed density and work area, its event entry made public so the
// fixture can feed rows straight in, and a way to ask which colours a row is drawn in.
class LaptopStation : public win32::StationWindow {
public:
    LaptopStation(StationRun& run, UINT dpi) : StationWindow(run), m_dpi(dpi) {}
    using StationForm::event;
    // The list's colours for row `index`, as it draws each of its cells.
    std::pair<COLORREF, COLORREF> rowColours(std::size_t index)
    {
        // Zeroed first, so any field that customDraw leaves alone reads as zero rather than
        // leftover stack bytes.
        NMLVCUSTOMDRAW draw{};
        // The item-and-subitem prepaint stage, at which a list asks for a cell's colours; the
        // colours written back into the structure are the row's.
        draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
        draw.nmcd.dwItemSpec = index;
        customDraw(draw);
        return {draw.clrText, draw.clrTextBk};
    }

protected:
    UINT screenDpi() const override { return m_dpi; }
    RECT workArea(const RECT&) const override { return kLaptopWorkArea; }

private:
    UINT m_dpi;
};

std::wstring textOf(HWND hwnd)
{
    // One more than the length, for the terminating null that GetWindowTextW writes; the string is
    // then cut to the count the call returns, which leaves out the null and may be shorter than
    // the length first reported.
    std::wstring text(std::size_t(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(std::size_t(::GetWindowTextW(hwnd, text.data(), int(text.size()))));
    return text;
}

// `text` in `control`'s own font: its extent on one line, or its height wrapped in `wrapWidth`.
SIZE measured(HWND control, const std::wstring& text, int wrapWidth = 0)
{
    HDC dc = ::GetDC(control);
    // The control's own font goes into the context before measuring, so sizes match what the
    // control draws; the old object is selected back before the context is released.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    // With a wrap width, DT_CALCRECT only computes the wrapped rectangle without drawing, and
    // DT_NOPREFIX keeps an ampersand as a letter.
    if (wrapWidth > 0) {
        RECT r{0, 0, wrapWidth, 0};
        ::DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        size = {r.right, r.bottom};
    } else {
        ::GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(dc, &metrics);
        // Never less than the font's full line height, so a text without tall letters or
        // descenders still needs a whole line.
        size.cy = std::max(size.cy, metrics.tmHeight);
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return size;
}

// The pixels `text` inks in `control`'s font on one line, from its start: what a box must hold for the
// text to be whole (the extent counts the blank after the last letter too).
SIZE inked(HWND control, const std::wstring& text)
{
    const SIZE extent = measured(control, text);
    // Sixteen pixels of margin across and four down, so ink that runs past the advance extent,
    // such as an overhanging last letter, lands in the bitmap instead of being clipped.
    const int w = extent.cx + 16, h = extent.cy + 4;
    HDC dc = ::CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    // A negative height makes the bitmap top-down, so row y starts at pixel y * w in the bits.
    info.bmiHeader = {sizeof info.bmiHeader, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT all{0, 0, w, h};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkMode(dc, TRANSPARENT);
    ::TextOutW(dc, 0, 0, text.c_str(), int(text.size()));
    ::GdiFlush();
    // Read only after GdiFlush, so all queued drawing has reached the bits.
    const auto* px = static_cast<const std::uint32_t*>(bits);
    SIZE ink{0, 0};
    // Any pixel not pure white counts, including tinted edge pixels from font smoothing; the top
    // byte is masked off. The result is one past the rightmost and lowest such pixel, from the
    // drawing origin: a last dark pixel in column 41 gives a width of 42, and a text with no ink
    // gives 0 by 0.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((px[std::size_t(y * w + x)] & 0xFFFFFF) != 0xFFFFFF) {
                ink.cx = std::max<LONG>(ink.cx, x + 1);
                ink.cy = std::max<LONG>(ink.cy, y + 1);
            }
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return ink;
}

// GetClientRect always puts the origin at 0, 0, so right and bottom are the width and height.
RECT clientOf(HWND hwnd)
{
    RECT r;
    ::GetClientRect(hwnd, &r);
    return r;
}

// `control`'s rectangle in its parent's client area.
RECT placeOf(HWND control)
{
    // The window rectangle in screen coordinates, turned into the parent's client coordinates by
    // treating the RECT as its two corner points.
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Edges may touch: a rectangle equal to `outer` counts as inside.
bool inside(const RECT& outer, const RECT& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
        inner.bottom <= outer.bottom;
}

// The pictures are expected square; a non-square list records a failure and the width is still
// returned.
int iconSide(HIMAGELIST list)
{
    int w = 0, h = 0;
    ::ImageList_GetIconSize(list, &w, &h);
    EXPECT_EQ(w, h);
    return w;
}

// One form per density, over a simulated bus and a virtual clock, created and shown without taking
// activation before each test.
class Win32Scale : public ::testing::TestWithParam<UINT> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(form.create(::GetModuleHandleW(nullptr)));
        form.show(SW_SHOWNOACTIVATE);
    }
    UINT dpi() const { return GetParam(); }
    // Control ids run on from idStaticText_mode7 in the order of Control, so each control's id is
    // that base plus its index.
    HWND control(Control c) const { return ::GetDlgItem(form.handle(), win32::idStaticText_mode7 + int(c)); }

    // Declared in the order each needs the one before: the bus takes the clock, the device the
    // bus, the form the device and clock; they are destroyed in reverse.
    VirtualClock clock;
    sim::SimBus bus{clock};
    DeviceInterface device{bus};
    LaptopForm form{device, clock, GetParam()};
};

TEST_P(Win32Scale, EveryTextOfTheFormIsWhole)
{
    // Set before anything is measured, so the hardware label holds its longest text.
    form.ShowStep1Done(12345); // the widest hardware version
    for (const ControlSpec& spec : kFormControls) {
        HWND c = control(spec.control);
        SCOPED_TRACE(spec.caption);
        const RECT client = clientOf(c);
        const std::wstring text = textOf(c);
        // Labels and badges must hold their inked size; bevelled boxes each of two texts wrapped
        // to their width; buttons their ideal size; gauges a full "100%" with two pixels to spare
        // each way; images are not checked.
        switch (spec.kind) {
        case ControlKind::Label:
        case ControlKind::Badge: {
            const SIZE need = inked(c, text);
            EXPECT_LE(need.cx, client.right) << platform::narrow(text.c_str());
            EXPECT_LE(need.cy, client.bottom);
            break;
        }
        case ControlKind::Bevelled:
            // The same box is checked against both texts, so it must hold either one.
            for (const std::wstring& words : {text, platform::widen(kClosesAfterUpdateText)})
                EXPECT_LE(measured(c, words, client.right).cy, client.bottom) << platform::narrow(words.c_str());
            break;
        case ControlKind::Button: {
            SIZE ideal{};
            // A false answer from BCM_GETIDEALSIZE stops this test rather than comparing against a
            // zero size.
            ASSERT_TRUE(::SendMessageW(c, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
            const RECT r = placeOf(c);
            EXPECT_LE(ideal.cx, r.right - r.left);
            EXPECT_LE(ideal.cy, r.bottom - r.top);
            break;
        }
        case ControlKind::Gauge: {
            const SIZE need = measured(c, L"100%");
            EXPECT_LE(need.cx, client.right - 2);
            EXPECT_LE(need.cy, client.bottom - 2);
            break;
        }
        case ControlKind::Image: break;
        }
    }
}

TEST_P(Win32Scale, AtNinetySixDpiTheFormsOwnGeometry)
{
    // Only at 96 dpi must the layout equal the constants; at other densities the sizes depend on
    // measured texts.
    if (dpi() != 96)
        GTEST_SKIP() << "elsewhere the boxes follow their texts";
    EXPECT_EQ(clientOf(form.handle()).right, kClientWidth);
    EXPECT_EQ(clientOf(form.handle()).bottom, kClientHeight);
    for (const ControlSpec& spec : kFormControls) {
        SCOPED_TRACE(spec.caption);
        const RECT r = placeOf(control(spec.control));
        EXPECT_EQ(r.left, spec.rect.left);
        EXPECT_EQ(r.top, spec.rect.top);
        EXPECT_EQ(r.right - r.left, spec.rect.width);
        EXPECT_EQ(r.bottom - r.top, spec.rect.height);
    }
}

TEST_P(Win32Scale, TheFormIsWithinTheWorkAreaAndEveryControlWithinReach)
{
    RECT frame;
    ::GetWindowRect(form.handle(), &frame);
    // The whole frame, borders and caption included, must fit in the work area.
    EXPECT_TRUE(inside(kLaptopWorkArea, frame))
        << frame.left << "," << frame.top << " " << frame.right << "," << frame.bottom;
    const RECT client = clientOf(form.handle());
    // Too high for the area, it scrolls; the boxes keep their sizes.
    const bool scrolls = (::GetWindowLongPtrW(form.handle(), GWL_STYLE) & WS_VSCROLL) != 0;
    // Only at 192 dpi is the form too tall for the 728-pixel area and gets a vertical scroll bar;
    // at 96, 120 and 144 it must fit without one.
    EXPECT_EQ(scrolls, dpi() == 192);
    form.ShowFinished();
    form.focusCloseButton(); // after the update: into sight
    // Focusing the close button after the update must bring it wholly into the client area,
    // scrolled there if needed.
    EXPECT_TRUE(inside(client, placeOf(form.close_btn)));
    // Only the horizontal span is checked for these; vertical reach is left to scrolling, tested
    // below.
    for (HWND c : {form.Label1, form.open_file, form.Gauge2, form.close_btn}) {
        const RECT r = placeOf(c);
        EXPECT_GE(r.left, 0);
        EXPECT_LE(r.right, client.right) << "nothing hidden across";
    }
    if (scrolls) {
        ::SendMessageW(form.handle(), WM_VSCROLL, SB_TOP, 0);
        EXPECT_TRUE(inside(client, placeOf(form.Label1)));
        EXPECT_FALSE(inside(client, placeOf(form.close_btn)));
        ::SendMessageW(form.handle(), WM_VSCROLL, SB_BOTTOM, 0);
        EXPECT_TRUE(inside(client, placeOf(form.close_btn)));
    }
}

// Whether `list`'s first picture is the small drawing blown up, pixel for pixel.
bool blownUpFromSmall(HIMAGELIST list, HIMAGELIST small)
{
    // Both lists' first pictures are drawn onto white at their own sizes, then each large pixel is
    // compared with the small pixel at the same proportional place: at sides 32 and 16, large
    // pixel (5, 7) is set against small pixel (2, 3).
    const int side = iconSide(list), smallSide = iconSide(small);
    HDC dc = ::CreateCompatibleDC(nullptr);
    // One memory context serves both drawings; each bitmap is deselected and deleted before the
    // next is made.
    const auto pixels = [&](HIMAGELIST l, int s) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof info.bmiHeader, s, -s, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = ::SelectObject(dc, bitmap);
        RECT all{0, 0, s, s};
        ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        ::ImageList_Draw(l, 0, dc, 0, 0, ILD_TRANSPARENT);
        ::GdiFlush();
        // The pixels are copied out before the bitmap that holds them is deleted.
        std::vector<std::uint32_t> out(static_cast<std::uint32_t*>(bits), static_cast<std::uint32_t*>(bits) + s * s);
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        return out;
    };
    const auto big = pixels(list, side), little = pixels(small, smallSide);
    ::DeleteDC(dc);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if ((big[std::size_t(y * side + x)] & 0xFFFFFF) !=
                (little[std::size_t((y * smallSide / side) * smallSide + x * smallSide / side)] & 0xFFFFFF))
                return false;
    return true;
}

TEST_P(Win32Scale, PicturesAreDrawnAtTheDensitysSize)
{
    // At 144 dpi the form's list is 24 pixels, the open button's picture 24, the close button's
    // 27, and each button's left margin 6.
    EXPECT_EQ(iconSide(form.ImageList1), scaled(16, dpi()));
    for (auto [button, side] : {std::pair{form.open_file, 16}, std::pair{form.close_btn, 18}}) {
        BUTTON_IMAGELIST list{};
        ASSERT_TRUE(::SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list)));
        EXPECT_EQ(iconSide(list.himl), scaled(side, dpi()));
        EXPECT_EQ(list.margin.left, scaled(4, dpi()));
    }
    // A second form built at 96 dpi, with its own clock and bus, supplies the small pictures; the
    // larger density must not just repeat them scaled up.
    if (dpi() > 96) {
        // From the large drawing, not the small one blown up.
        VirtualClock otherClock;
        sim::SimBus otherBus{otherClock};
        DeviceInterface otherDevice{otherBus};
        LaptopForm plain(otherDevice, otherClock, 96);
        ASSERT_TRUE(plain.create(::GetModuleHandleW(nullptr)));
        EXPECT_FALSE(blownUpFromSmall(form.ImageList1, plain.ImageList1));
    }
}

// Each density becomes its own test instance, named by its number.
INSTANTIATE_TEST_SUITE_P(Dpi, Win32Scale, ::testing::Values(96u, 120u, 144u, 192u),
                         [](const auto& info) { return std::to_string(info.param); });

// --- the station --------------------------------------------------------------------------------------

class Win32StationScale : public ::testing::TestWithParam<UINT> {
protected:
    // A firmware file with a 227-character name, a station run planned over one simulated place,
    // and the window built at this density.
    void SetUp() override
    {
        m_dir = makeTempDir("nqv-win32-scale-");
        m_firmware = (m_dir / (std::string(223, 'f') + ".hex")).string(); // 227 characters
        std::ofstream(m_firmware, std::ios::binary) << intelHex(512);
        // planRun yields either a plan or a list of problems; when no plan came, the first problem
        // is shown.
        Start start = planRun(Program::Window, {"--station", "--simulate=station:1", m_firmware}, &m_clock);
        ASSERT_TRUE(start.plan) << (start.end.problems.empty() ? "" : start.end.problems.front());
        m_run = std::make_unique<StationRun>(std::move(start.plan), std::function<bool()>{}, false);
        m_window = std::make_unique<LaptopStation>(*m_run, GetParam());
        ASSERT_TRUE(m_window->create(::GetModuleHandleW(nullptr)));
        // A row of each kind; the timer stays off, the rows are the test's.
        result("place A", Result::Ok, false);
        result("place B", Result::Failed, false);
        result("place C", Result::Interrupted, true);
        StationEvent step{.kind = EventKind::Step, .place = "place D"};
        step.step = Step::Firmware;
        m_window->event(step);
    }
    void TearDown() override
    {
        // The window goes first, since it was built on a reference to the run; the directory is
        // then removed, with errors kept in `ec` so teardown cannot throw.
        m_window.reset();
        m_run.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    void result(const std::string& place, Result r, bool stoppedEarly)
    {
        StationEvent e{.kind = EventKind::Result, .place = place};
        e.result = r;
        e.stoppedEarly = stoppedEarly;
        // Only failing results carry a message.
        e.message = r == Result::Ok ? "" : "The connection to the machine was lost";
        e.duration = 15;
        m_window->event(e);
    }
    HWND child(int id) const { return ::GetDlgItem(m_window->handle(), id); }

    fs::path m_dir;
    std::string m_firmware;
    SteadyClock m_clock{20};
    std::unique_ptr<StationRun> m_run;
    std::unique_ptr<LaptopStation> m_window;
};

TEST_P(Win32StationScale, TheWindowTheTimeAndStopAreWithinTheWorkArea)
{
    RECT frame;
    ::GetWindowRect(m_window->handle(), &frame);
    EXPECT_TRUE(inside(kLaptopWorkArea, frame)) << frame.right << " x " << frame.bottom;
    const RECT client = clientOf(m_window->handle());
    EXPECT_TRUE(inside(client, placeOf(child(win32::idStationStop))));
    HWND list = child(win32::idStationList);
    int columns = 0;
    // The columns' widths summed must fit the list's client width, so no horizontal scroll bar
    // appears; the duration column keeps at least 50 pixels at 96 dpi, scaled.
    for (std::size_t i = 0; i < kStationColumnCount; ++i)
        columns += int(::SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(i), 0));
    EXPECT_LE(columns, clientOf(list).right) << "no scroll bar across: the time is in sight";
    EXPECT_GE(::SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(StationColumn::Duration), 0), scaled(50, GetParam()));
    EXPECT_EQ(iconSide(reinterpret_cast<HIMAGELIST>(::SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0))),
              scaled(16, GetParam()));
}

TEST_P(Win32StationScale, ALongFileNameGivesWayToItsSizeAndDigest)
{
    HWND files = child(win32::idStationFiles);
    // The shown line must end with the tail that stationFirmwareLine gives, start with the name's
    // first letters, hold an ellipsis between them, and fit the control's width.
    const std::wstring shown = textOf(files);
    const std::wstring tail = platform::widen(stationFirmwareLine(m_run->inputs()).tail);
    ASSERT_GE(shown.size(), tail.size());
    EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << platform::narrow(shown.c_str());
    EXPECT_EQ(shown.substr(0, 3), L"fff");
    EXPECT_NE(shown.find(L"\u2026"), std::wstring::npos);
    EXPECT_LE(measured(files, shown).cx, clientOf(files).right);
    // The whole path in its tooltip.
    HWND tooltip = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM found) -> BOOL {
            wchar_t cls[64] = {};
            ::GetClassNameW(hwnd, cls, 64);
            // Every tooltip window of this thread is visited; the last one found is kept.
            if (std::wstring(cls) == TOOLTIPS_CLASSW)
                *reinterpret_cast<HWND*>(found) = hwnd;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tooltip));
    ASSERT_NE(tooltip, nullptr);
    std::wstring tip(4096, L'\0');
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = m_window->handle();
    // The tool is looked up by its owning window and by the files control's handle as its id.
    tool.uId = reinterpret_cast<UINT_PTR>(files);
    tool.lpszText = tip.data();
    ::SendMessageW(tooltip, TTM_GETTEXTW, WPARAM(tip.size()), reinterpret_cast<LPARAM>(&tool));
    // The tooltip must hold the whole path, unshortened.
    EXPECT_EQ(platform::narrow(tip.c_str()), m_firmware);
}

TEST_P(Win32StationScale, EveryRowIsReadableInTheSystemsColours)
{
    // Each row's text and background colour, as custom draw sets them, must reach at least the
    // readable contrast ratio.
    for (std::size_t row = 0; row < m_window->rows().size(); ++row) {
        const auto [text, background] = m_window->rowColours(row);
        const Rgb t{GetRValue(text), GetGValue(text), GetBValue(text)};
        const Rgb b{GetRValue(background), GetGValue(background), GetBValue(background)};
        EXPECT_GE(contrastRatio(t, b), kReadableContrast) << "row " << row;
    }
}

// The same four densities as the form's tests.
INSTANTIATE_TEST_SUITE_P(Dpi, Win32StationScale, ::testing::Values(96u, 120u, 144u, 192u),
                         [](const auto& info) { return std::to_string(info.param); });

} // namespace
} // namespace nqv::test
