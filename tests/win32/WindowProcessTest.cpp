// nqv-uploader.exe as the operator meets it: started as a process, its window found on the screen,
// its controls read back and clicked from outside, as another program on the desktop sees them.
#include "frontend/Captions.h"
#include "frontend/StationForm.h"
#include "tests/support/HexFile.h"
#include "win32/ControlIds.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace nqv::win32;
using namespace std::chrono_literals;

// Icons of the image list, as the form numbers them.
constexpr int kTick = 0, kCross = 1, kArrowRight = 5, kSmilingFace = 6, kHourglass = 10;
// The controls of the explorer-style open dialog (Windows' dlgs.h).
constexpr int kDialogFileName = 0x47c, kDialogFileNameEdit = 0x480, kDialogFilter = 0x470;

std::wstring widen(const std::string& utf8)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::wstring textOf(HWND hwnd)
{
    wchar_t buffer[512] = {};
    ::GetWindowTextW(hwnd, buffer, 512);
    return buffer;
}

std::wstring classOf(HWND hwnd)
{
    wchar_t buffer[128] = {};
    ::GetClassNameW(hwnd, buffer, 128);
    return buffer;
}

// What a control of the other process says its text is (GetWindowTextW reads only the caption the
// system keeps, which a combo box does not set).
std::wstring askedText(HWND hwnd)
{
    wchar_t buffer[512] = {};
    DWORD_PTR ignored = 0;
    if (!::SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                               &ignored))
        return {};
    return buffer;
}

// A control's rectangle in its parent's client coordinates.
RECT placeOf(HWND control)
{
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The top-level window of `cls` that belongs to process `pid`, if any.
HWND windowOf(DWORD pid, const wchar_t* cls)
{
    struct Search {
        DWORD pid;
        const wchar_t* cls;
        HWND found = nullptr;
    } search{pid, cls};
    ::EnumWindows(
        [](HWND hwnd, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            if (owner == s->pid && ::IsWindowVisible(hwnd) && classOf(hwnd) == s->cls) {
                s->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Every value under the user's common-dialog key (what Windows' file dialog remembers of programs:
// last folders, sizes, names chosen), by its key path and name.
std::map<std::wstring, std::vector<BYTE>>
dialogMemory(const std::wstring& path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32")
{
    std::map<std::wstring, std::vector<BYTE>> all;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return all;
    all[path + L"\\"] = {}; // the key itself
    std::vector<std::wstring> keys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD length = 16384;
        BYTE data[65536];
        DWORD size = sizeof data;
        DWORD type = 0;
        const LONG got = ::RegEnumValueW(key, i, name, &length, nullptr, &type, data, &size);
        if (got == ERROR_NO_MORE_ITEMS)
            break;
        if (got == ERROR_SUCCESS)
            all[path + L"\\" + std::wstring(name, length)] = std::vector<BYTE>(data, data + size);
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        if (::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        keys.emplace_back(name, length);
    }
    ::RegCloseKey(key);
    for (const std::wstring& k : keys)
        all.merge(dialogMemory(path + L"\\" + k));
    return all;
}

// The control of `window`'s thread that has the keyboard focus, seen from outside.
HWND focusOf(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

// A question to a control of the other process; -2 when it does not answer in time.
LRESULT ask(HWND control, UINT msg, WPARAM wParam = 0)
{
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(control, msg, wParam, 0, SMTO_ABORTIFHUNG, 2000, &result))
        return -2;
    return LRESULT(result);
}

// The program, started with `args` and ended (closed, else killed) when the test is done.
class Uploader {
public:
    explicit Uploader(const std::vector<std::string>& args, const wchar_t* windowClass = kFormClass)
        : m_class(windowClass)
    {
        std::wstring commandLine = L"\"" + widen(NQV_UPLOADER_PATH) + L"\"";
        for (const auto& a : args)
            commandLine += L" \"" + widen(a) + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!::CreateProcessW(widen(NQV_UPLOADER_PATH).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &si, &m_process))
            ADD_FAILURE() << "CreateProcessW failed, error " << ::GetLastError();
    }
    ~Uploader()
    {
        if (!m_process.hProcess)
            return;
        if (::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
            if (HWND form = window())
                ::PostMessageW(form, WM_CLOSE, 0, 0);
            if (::WaitForSingleObject(m_process.hProcess, 5000) == WAIT_TIMEOUT)
                ::TerminateProcess(m_process.hProcess, 99);
        }
        ::CloseHandle(m_process.hThread);
        ::CloseHandle(m_process.hProcess);
    }
    Uploader(const Uploader&) = delete;
    Uploader& operator=(const Uploader&) = delete;

    HWND window() const { return windowOf(m_process.dwProcessId, m_class); }
    HWND control(int id) const { return ::GetDlgItem(window(), id); }
    DWORD pid() const { return m_process.dwProcessId; }
    HANDLE process() const { return m_process.hProcess; }

    // Waits, in slices on the process itself, until `done` holds; false when `bound` passed first
    // or the program ended.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 30s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            if (::WaitForSingleObject(m_process.hProcess, 50) == WAIT_OBJECT_0)
                return done();
        }
        return true;
    }
    // The exit code once the program ended within `bound`; -1 otherwise.
    long exitCode(std::chrono::milliseconds bound) const
    {
        if (::WaitForSingleObject(m_process.hProcess, DWORD(bound.count())) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        ::GetExitCodeProcess(m_process.hProcess, &code);
        return long(code);
    }

    int icon(int imageId) const { return int(ask(control(imageId), kMsgShownIcon)); }
    bool visible(int id) const { return ::IsWindowVisible(control(id)) != FALSE; }
    bool enabled(int id) const { return ::IsWindowEnabled(control(id)) != FALSE; }
    int percent(int gaugeId) const { return int(ask(control(gaugeId), kMsgGaugeValue, 2)); }
    bool finished() const { return icon(idImage4) == kSmilingFace && visible(idImage4) && visible(idClose_btn); }

private:
    const wchar_t* m_class;
    PROCESS_INFORMATION m_process{};
};

// A firmware file in a folder of its own, with a name outside any ANSI code page.
class FirmwareFile {
public:
    explicit FirmwareFile(int lines = 64)
    {
        m_dir = std::filesystem::temp_directory_path() / ("nqv-win32-" + std::to_string(::GetCurrentProcessId()));
        std::filesystem::create_directories(m_dir);
        m_path = m_dir / std::filesystem::path(u8"固件.hex");
        // Valid Intel HEX, 16 data bytes a line: a file that is not is refused before the machine is touched.
        std::ofstream(m_path, std::ios::binary) << nqv::test::intelHex(std::size_t(lines) * 16);
    }
    ~FirmwareFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string utf8() const
    {
        const std::u8string s = m_path.u8string();
        return std::string(s.begin(), s.end());
    }
    std::wstring wide() const { return m_path.wstring(); }
    std::filesystem::path dir() const { return m_dir; }

private:
    std::filesystem::path m_dir, m_path;
};

bool connected(const Uploader& app) { return app.window() && app.enabled(idOpen_file) && app.icon(idImage1) == kTick; }

TEST(Win32Window, ShowsTheFormWithItsControlsWhereTheFormPutsThem)
{
    Uploader app({"--simulate", "--sim-speed=20"});
    ASSERT_TRUE(app.waitFor([&] { return app.window() != nullptr; })) << "no window";
    HWND form = app.window();

    EXPECT_EQ(textOf(form), L"NQV Firmware uploader");
    const LONG_PTR style = ::GetWindowLongPtrW(form, GWL_STYLE);
    const LONG_PTR exStyle = ::GetWindowLongPtrW(form, GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) << "fixed size, close box only";
    RECT client, frame;
    ::GetClientRect(form, &client);
    ::GetWindowRect(form, &frame);
    EXPECT_EQ(client.right, 217);
    EXPECT_EQ(client.bottom, 370);
    // The screen here is larger than the form needs: it stays at its place.
    EXPECT_EQ(frame.left, 570);
    EXPECT_EQ(frame.top, 265);

    struct Expected {
        int id;
        const wchar_t* cls;
        RECT place;
        const wchar_t* caption;
    };
    const Expected controls[] = {
        {idStaticText_mode7, L"Static", {104, 2, 199, 19}, L" Boot mode \"7\" "},
        {idImage1, kImageClass, {16, 20, 33, 36}, L""},
        {idLabel1, L"Static", {40, 22, 172, 35}, L"Negotiations to the machine"},
        {idStaticText1,
         L"Static",
         {40, 38, 201, 87},
         L"use button \"Open...\" to find and open update file, uploading will start automatic."},
        {idOpen_file, L"Button", {40, 94, 201, 119}, L"Open Hex file for update"},
        {idImage2, kImageClass, {16, 140, 33, 157}, L""},
        {idLabel6, L"Static", {40, 142, 123, 155}, L"Uploading, step 1"},
        {idHW_Label, L"Static", {144, 142, 202, 155}, L"HW: 0003"},
        {idGauge1, kGaugeClass, {16, 166, 201, 184}, L""},
        {idImage3, kImageClass, {16, 212, 33, 229}, L""},
        {idLabel7, L"Static", {40, 214, 123, 227}, L"Uploading, step 2"},
        {idGauge2, kGaugeClass, {16, 238, 201, 256}, L""},
        {idStaticText3,
         L"Static",
         {40, 266, 201, 323},
         L"Update process is complette. The machine verificate now update data and will restart automaticly. "
         L"Please wait."},
        {idImage4, kImageClass, {16, 306, 33, 323}, L""},
        {idClose_btn, L"Button", {40, 330, 201, 355}, L"Close the program"},
    };
    for (const Expected& e : controls) {
        SCOPED_TRACE(e.id);
        HWND c = app.control(e.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(::lstrcmpiW(classOf(c).c_str(), e.cls), 0);
        const RECT r = placeOf(c);
        EXPECT_EQ(r.left, e.place.left);
        EXPECT_EQ(r.top, e.place.top);
        EXPECT_EQ(r.right, e.place.right);
        EXPECT_EQ(r.bottom, e.place.bottom);
        EXPECT_EQ(textOf(c), e.caption);
        // Tab moves between the two buttons only.
        const bool tabStop = ::GetWindowLongPtrW(c, GWL_STYLE) & WS_TABSTOP;
        EXPECT_EQ(tabStop, e.id == idOpen_file || e.id == idClose_btn);
    }

    // Before the machine is found: the hourglasses, the button disabled, the rest hidden.
    ASSERT_TRUE(app.waitFor([&] { return connected(app); })) << "the simulated machine was not found";
    EXPECT_EQ(app.icon(idImage2), kHourglass);
    EXPECT_EQ(app.icon(idImage3), kHourglass);
    EXPECT_TRUE(app.visible(idStaticText1));
    for (int hidden : {idStaticText_mode7, idHW_Label, idStaticText3, idImage4, idClose_btn})
        EXPECT_FALSE(app.visible(hidden)) << hidden;
    EXPECT_EQ(app.percent(idGauge1), 0);
    EXPECT_EQ(app.percent(idGauge2), 0);
}

// The open dialog of the other process, once it is up.
HWND openDialog(const Uploader& app)
{
    // Ready once its filter list shows the chosen filter.
    HWND dialog = windowOf(app.pid(), L"#32770");
    return dialog && ::GetDlgItem(dialog, IDOK) && !askedText(::GetDlgItem(dialog, kDialogFilter)).empty() ? dialog
                                                                                                           : nullptr;
}

TEST(Win32Window, ClickChoosesTheFileInTheDialogAndRunsTheWholeUpdateToTheSmilingFace)
{
    const FirmwareFile firmware;
    const auto remembered = dialogMemory();
    Uploader app({"--simulate", "--sim-speed=20"});
    ASSERT_TRUE(app.waitFor([&] { return connected(app); })) << "the simulated machine was not found";
    // The first Tab stop has the focus as soon as it can be pressed.
    EXPECT_TRUE(app.waitFor([&] { return focusOf(app.window()) == app.control(idOpen_file); }, 5s))
        << "the focus is on " << focusOf(app.window());

    ::PostMessageW(app.control(idOpen_file), BM_CLICK, 0, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(app.waitFor([&] { return (dialog = openDialog(app)) != nullptr; }, 10s)) << "no file dialog";
    EXPECT_EQ(askedText(::GetDlgItem(dialog, kDialogFilter)), L"Hex files (*.hex)");
    // The operator types the name and presses Open.
    HWND name = ::GetDlgItem(dialog, kDialogFileName);
    if (!name)
        name = ::GetDlgItem(dialog, kDialogFileNameEdit);
    ASSERT_NE(name, nullptr);
    ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(firmware.wide().c_str()));
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);

    // While it runs the button stays disabled; the step arrows appear on the way.
    bool sawArrow = false;
    ASSERT_TRUE(app.waitFor(
        [&] {
            sawArrow = sawArrow || app.icon(idImage2) == kArrowRight || app.icon(idImage3) == kArrowRight;
            return app.finished();
        },
        30s))
        << "the update did not end with the smiling face";
    EXPECT_TRUE(sawArrow);
    EXPECT_EQ(app.icon(idImage2), kTick);
    EXPECT_EQ(app.icon(idImage3), kTick);
    EXPECT_EQ(app.percent(idGauge1), 100);
    EXPECT_EQ(app.percent(idGauge2), 100);
    EXPECT_TRUE(app.visible(idHW_Label));
    EXPECT_EQ(textOf(app.control(idHW_Label)), L"HW: 0003");
    EXPECT_TRUE(app.visible(idStaticText3));
    EXPECT_FALSE(app.enabled(idOpen_file));
    EXPECT_EQ(openDialog(app), nullptr);
    // The dialog left nothing of this run behind for the next one: no folder, no name.
    const auto after = dialogMemory();
    for (const auto& [name, data] : after) {
        const auto was = remembered.find(name);
        EXPECT_TRUE(was != remembered.end() && was->second == data) << "written by the dialog: " << name;
    }
    EXPECT_EQ(after.size(), remembered.size());

    // The close button ends the program.
    ::PostMessageW(app.control(idClose_btn), BM_CLICK, 0, 0);
    EXPECT_EQ(app.exitCode(10s), 0);
}

TEST(Win32Window, FirmwareNamedOnTheCommandLineRunsByItselfWithoutADialog)
{
    const FirmwareFile firmware;
    Uploader app({"--simulate", "--sim-speed=20", firmware.utf8()});
    ASSERT_TRUE(app.waitFor([&] { return app.window() && app.finished(); }, 30s))
        << "the update did not end with the smiling face";
    EXPECT_EQ(openDialog(app), nullptr);
    EXPECT_EQ(app.percent(idGauge2), 100);
}

TEST(Win32Window, CloseDuringTheUpdateWaitsForItsEnd)
{
    const FirmwareFile firmware;
    Uploader app({"--simulate", "--sim-speed=5", firmware.utf8()});
    // Step 1 under way: the device and the upload data are in use.
    ASSERT_TRUE(app.waitFor([&] { return app.window() && app.percent(idGauge1) > 0; }, 30s)) << "step 1 never ran";
    ::PostMessageW(app.window(), WM_CLOSE, 0, 0);
    // The close waits, and says so in the hint box; the update goes on into step 2.
    EXPECT_TRUE(app.waitFor(
        [&] {
            return app.visible(idStaticText1) &&
                textOf(app.control(idStaticText1)) == L"The program closes when the update has ended. Please wait.";
        },
        10s));
    EXPECT_TRUE(app.waitFor([&] { return app.window() && app.percent(idGauge2) > 0; }, 30s))
        << "the window closed while the update ran";
    // Once it has succeeded the window says so before it goes, and ends cleanly after OK.
    HWND box = nullptr;
    ASSERT_TRUE(app.waitFor(
        [&] {
            box = windowOf(app.pid(), L"#32770");
            return box && textOf(box) == L"Vantrel";
        },
        30s))
        << "no box at the end";
    EXPECT_EQ(textOf(::GetDlgItem(box, 0xFFFF)), L"Update finished"); // a message box's text
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(app.exitCode(30s), 0);
}

TEST(Win32Window, BootMode7OnTheCommandLineShowsTheMarker)
{
    Uploader app({"--simulate=loader", "--sim-speed=20", "-b"});
    ASSERT_TRUE(app.waitFor([&] { return app.window() != nullptr; })) << "no window";
    ASSERT_TRUE(app.waitFor([&] { return app.visible(idStaticText_mode7); }, 5s));
}

// --- the station ------------------------------------------------------------------------------------

// The station's list in the other process, read as another program reads a list view: the question
// and the buffer of its answer live in that process's memory.
class RemoteList {
public:
    RemoteList(HANDLE process, HWND list) : m_process(process), m_list(list)
    {
        m_remote = ::VirtualAllocEx(process, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (!m_remote)
            ADD_FAILURE() << "VirtualAllocEx failed, error " << ::GetLastError();
    }
    ~RemoteList()
    {
        if (m_remote)
            ::VirtualFreeEx(m_process, m_remote, 0, MEM_RELEASE);
    }
    RemoteList(const RemoteList&) = delete;
    RemoteList& operator=(const RemoteList&) = delete;

    int count() const { return int(ask(m_list, LVM_GETITEMCOUNT)); }
    std::wstring text(int item, nqv::StationColumn column) const
    {
        LVITEMW it{};
        it.iSubItem = int(column);
        it.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(m_remote) + kTextAt);
        it.cchTextMax = int((kSize - kTextAt) / sizeof(wchar_t));
        if (!query(LVM_GETITEMTEXTW, item, it))
            return L"?";
        std::vector<wchar_t> buffer(std::size_t(it.cchTextMax) + 1, L'\0');
        SIZE_T read = 0;
        ::ReadProcessMemory(m_process, it.pszText, buffer.data(), (buffer.size() - 1) * sizeof(wchar_t), &read);
        return buffer.data();
    }
    int image(int item, nqv::StationColumn column) const
    {
        LVITEMW it{};
        it.mask = LVIF_IMAGE;
        it.iItem = item;
        it.iSubItem = int(column);
        return query(LVM_GETITEMW, 0, it) ? it.iImage : -99;
    }
    nqv::RowTone tone(int item) const
    {
        LVITEMW it{};
        it.mask = LVIF_PARAM;
        it.iItem = item;
        return query(LVM_GETITEMW, 0, it) ? nqv::RowTone(it.lParam) : nqv::RowTone(-1);
    }
    int rowWith(nqv::StationColumn column, const std::wstring& part) const
    {
        for (int i = 0, n = count(); i < n; ++i)
            if (text(i, column).find(part) != std::wstring::npos)
                return i;
        return -1;
    }

private:
    static constexpr SIZE_T kSize = 8192, kTextAt = 1024;

    // Sends `msg` with the item in the other process's memory, and reads the item back.
    bool query(UINT msg, WPARAM wParam, LVITEMW& it) const
    {
        if (!m_remote)
            return false;
        SIZE_T moved = 0;
        if (!::WriteProcessMemory(m_process, m_remote, &it, sizeof it, &moved))
            return false;
        DWORD_PTR result = 0;
        if (!::SendMessageTimeoutW(m_list, msg, wParam, reinterpret_cast<LPARAM>(m_remote), SMTO_ABORTIFHUNG, 2000,
                                   &result))
            return false;
        wchar_t* text = it.pszText;
        if (!::ReadProcessMemory(m_process, m_remote, &it, sizeof it, &moved))
            return false;
        it.pszText = text;
        return msg != LVM_GETITEMW || result != 0;
    }

    HANDLE m_process;
    HWND m_list;
    void* m_remote = nullptr;
};

std::vector<std::string> linesOf(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

bool stationEnded(const Uploader& app)
{
    return app.window() && textOf(app.control(idStationNote)).starts_with(L"The station has ended");
}

TEST(Win32Station, FourMachinesTwoGreenTwoRedTotalsAndFourRecords)
{
    const FirmwareFile firmware;
    const auto log = firmware.dir() / "station.log";
    Uploader app({"--station", "--simulate=station:ok,hw-reject,unplug-during-upload,ok", "--count", "4", "--log",
                  log.string(), "--sim-speed=20", firmware.utf8()},
                 kStationClass);
    ASSERT_TRUE(app.waitFor([&] { return app.window() != nullptr; })) << "no station window";
    EXPECT_EQ(textOf(app.window()), L"NQV Firmware uploader: station");
    const std::wstring files = textOf(app.control(idStationFiles));
    EXPECT_TRUE(files.starts_with(L"固件.hex, 2,893 bytes, SHA-256 ")) << files.size();
    EXPECT_EQ(files.size(), std::wstring(L"固件.hex, 2,893 bytes, SHA-256 ").size() + 12);
    EXPECT_TRUE(textOf(app.control(idStationSupport)).starts_with(L"support program: built-in, SHA-256 "));
    ASSERT_TRUE(app.waitFor([&] { return stationEnded(app); }, 60s)) << "the station did not end";

    RemoteList list(app.process(), app.control(idStationList));
    ASSERT_EQ(list.count(), 4);
    int green = 0, red = 0;
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(list.text(row, nqv::StationColumn::Place).empty());
        EXPECT_FALSE(list.text(row, nqv::StationColumn::Duration).empty());
        EXPECT_EQ(list.text(row, nqv::StationColumn::Progress), L"") << "no step under way once over";
        if (list.tone(row) == nqv::RowTone::Ok) {
            ++green;
            EXPECT_EQ(list.image(row, nqv::StationColumn::State), kSmilingFace);
            EXPECT_EQ(list.text(row, nqv::StationColumn::Result), L"Update finished");
            EXPECT_EQ(list.text(row, nqv::StationColumn::HwVersion), L"HW: 0003");
        } else {
            ++red;
            EXPECT_EQ(list.tone(row), nqv::RowTone::Failed);
            EXPECT_EQ(list.image(row, nqv::StationColumn::State), kCross);
            EXPECT_FALSE(list.text(row, nqv::StationColumn::Result).empty());
        }
    }
    EXPECT_EQ(green, 2);
    EXPECT_EQ(red, 2);
    EXPECT_EQ(textOf(app.control(idStationTotals)), L"updated 2, failed 2, running 0");
    EXPECT_FALSE(app.enabled(idStationStop));
    EXPECT_EQ(linesOf(log).size(), 4u);

    // Nothing runs: the window goes without a question, with the console station's status.
    ::PostMessageW(app.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(app.exitCode(10s), 1);
}

// Lines of a firmware file long enough that the updates are seen under way, and still run when a
// click arrives on a busy machine.
constexpr int kLongFirmware = 4096;

// Machines under way: at least one sends its firmware.
bool stepTwoUnderWay(const Uploader& app)
{
    if (!app.window())
        return false;
    const RemoteList list(app.process(), app.control(idStationList));
    return list.rowWith(nqv::StationColumn::Progress, widen(nqv::kStep2Caption)) >= 0;
}

// Every row that says interrupted is not green, and the log has one "interrupted" record for each.
void expectInterruptedRowsLogged(const Uploader& app, const std::filesystem::path& log)
{
    const RemoteList list(app.process(), app.control(idStationList));
    int interrupted = 0;
    for (int row = 0, n = list.count(); row < n; ++row)
        if (list.text(row, nqv::StationColumn::Result).find(L"interrupted") != std::wstring::npos) {
            ++interrupted;
            EXPECT_NE(list.tone(row), nqv::RowTone::Ok) << row;
        }
    EXPECT_GE(interrupted, 1);
    EXPECT_EQ(textOf(app.control(idStationTotals)).ends_with(L", running 0"), true);
    const std::vector<std::string> records = linesOf(log);
    const auto logged = std::count_if(records.begin(), records.end(), [](const std::string& line) {
        return line.find("\"result\":\"interrupted\"") != std::string::npos;
    });
    EXPECT_EQ(logged, interrupted);
}

TEST(Win32Station, StopInterruptsEveryRunningUpdate)
{
    const FirmwareFile firmware(kLongFirmware);
    const auto log = firmware.dir() / "station.log";
    Uploader app({"--station", "--simulate=station:4", "--log", log.string(), "--sim-speed=20", firmware.utf8()},
                 kStationClass);
    ASSERT_TRUE(app.waitFor([&] { return stepTwoUnderWay(app); }, 60s)) << "no firmware was sent";
    ASSERT_TRUE(app.enabled(idStationStop));
    ::PostMessageW(app.control(idStationStop), BM_CLICK, 0, 0);
    ASSERT_TRUE(app.waitFor([&] { return stationEnded(app); }, 60s)) << "the station did not end";
    EXPECT_FALSE(app.enabled(idStationStop));
    expectInterruptedRowsLogged(app, log);
    ::PostMessageW(app.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(app.exitCode(10s), 1);
}

TEST(Win32Station, CloseAsksWhileUpdatesRunAndGoesOnceTheyHaveEnded)
{
    const FirmwareFile firmware(kLongFirmware);
    const auto log = firmware.dir() / "station.log";
    Uploader app({"--station", "--simulate=station:4", "--log", log.string(), "--sim-speed=20", firmware.utf8()},
                 kStationClass);
    ASSERT_TRUE(app.waitFor([&] { return stepTwoUnderWay(app); }, 60s)) << "no firmware was sent";
    ::PostMessageW(app.window(), WM_CLOSE, 0, 0);
    HWND box = nullptr;
    ASSERT_TRUE(app.waitFor(
        [&] {
            box = windowOf(app.pid(), L"#32770");
            return box != nullptr;
        },
        10s))
        << "the close did not ask";
    EXPECT_EQ(textOf(::GetDlgItem(box, 0xFFFF)), widen(nqv::kStationCloseQuestion));
    // The machines go on while the question waits.
    EXPECT_TRUE(app.enabled(idStationStop) || stationEnded(app));
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
    // Yes: the updates stop, and the window goes by itself once they have ended.
    const long status = app.exitCode(60s);
    EXPECT_EQ(status, 1);
    const std::vector<std::string> records = linesOf(log);
    EXPECT_FALSE(records.empty());
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const std::string& line) {
        return line.find("\"result\":\"interrupted\"") != std::string::npos;
    }));
}

TEST(Win32Window, OptionsMenuStationAsksForTheFirmwareAndTurnsIntoTheStation)
{
    const FirmwareFile firmware;
    Uploader app({"--simulate", "--sim-speed=20"});
    ASSERT_TRUE(app.waitFor([&] { return connected(app); })) << "the simulated machine was not found";
    ::PostMessageW(app.window(), WM_COMMAND, MAKEWPARAM(cmdStation, 0), 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(app.waitFor([&] { return (dialog = openDialog(app)) != nullptr; }, 10s)) << "no file dialog";
    HWND name = ::GetDlgItem(dialog, kDialogFileName);
    if (!name)
        name = ::GetDlgItem(dialog, kDialogFileNameEdit);
    ASSERT_NE(name, nullptr);
    ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(firmware.wide().c_str()));
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);

    // The ordinary window goes; the station of the window's own simulated machine takes over.
    ASSERT_TRUE(app.waitFor([&] { return windowOf(app.pid(), kStationClass) != nullptr; }, 10s)) << "no station";
    EXPECT_EQ(app.window(), nullptr);
    HWND station = windowOf(app.pid(), kStationClass);
    EXPECT_TRUE(textOf(::GetDlgItem(station, idStationFiles)).starts_with(L"固件.hex, "));
    RemoteList list(app.process(), ::GetDlgItem(station, idStationList));
    ASSERT_TRUE(app.waitFor([&] { return list.count() == 1 && list.tone(0) == nqv::RowTone::Ok; }, 30s))
        << "the machine was not updated";
    EXPECT_EQ(list.text(0, nqv::StationColumn::Result), L"Update finished");
    ::PostMessageW(station, WM_CLOSE, 0, 0);
    EXPECT_EQ(app.exitCode(10s), 0);
}

// A station the start refuses (its log would be the firmware file it sends) is said in a box, and
// the window stays as it was, its machine still found; nothing is written into the file.
TEST(Win32Window, OptionsMenuStationThatIsRefusedKeepsTheWindow)
{
    const FirmwareFile firmware;
    const std::string before = [&] {
        std::ifstream in(std::filesystem::path(firmware.wide()), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    Uploader app({"--simulate", "--sim-speed=20", "--log", firmware.utf8()});
    ASSERT_TRUE(app.waitFor([&] { return connected(app); })) << "the simulated machine was not found";
    ::PostMessageW(app.window(), WM_COMMAND, MAKEWPARAM(cmdStation, 0), 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(app.waitFor([&] { return (dialog = openDialog(app)) != nullptr; }, 10s)) << "no file dialog";
    HWND name = ::GetDlgItem(dialog, kDialogFileName);
    if (!name)
        name = ::GetDlgItem(dialog, kDialogFileNameEdit);
    ASSERT_NE(name, nullptr);
    ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(firmware.wide().c_str()));
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);

    HWND box = nullptr;
    ASSERT_TRUE(app.waitFor(
        [&] {
            box = windowOf(app.pid(), L"#32770");
            return box != nullptr && box != dialog &&
                textOf(::GetDlgItem(box, 0xFFFF)).find(L"name another log") != std::wstring::npos;
        },
        10s))
        << "the refusal was not said";
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(app.waitFor([&] { return windowOf(app.pid(), L"#32770") == nullptr; }, 10s));
    EXPECT_NE(app.window(), nullptr) << "the window went";
    EXPECT_EQ(windowOf(app.pid(), kStationClass), nullptr);
    EXPECT_TRUE(connected(app));
    std::ifstream in(std::filesystem::path(firmware.wide()), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), before);
    ::PostMessageW(app.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(app.exitCode(10s), 0);
}

} // namespace
