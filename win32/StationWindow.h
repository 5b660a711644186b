#pragma once
// The station on Windows: a list of one row per place over the station form's decisions
// (frontend/StationForm), the files that go out, the totals, a note line and Stop, built of plain
// Win32 controls. Only drawing here; a test on the desktop reads the list back (win32/ControlIds.h).
#include "frontend/StationForm.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace nqv::win32 {

class StationWindow : public StationForm {
public:
    explicit StationWindow(StationRun& run);
    ~StationWindow() override;

    // Makes the window (hidden) and its controls, and draws the files; false when Windows refuses.
    bool create(HINSTANCE instance);
    // Shows it and starts the timer.
    void show(int showCommand);
    // The message loop, until the window is gone; returns the station's exit status, as the console
    // station ends.
    int run();

    HWND handle() const { return m_hwnd; }

protected:
    void drawRow(std::size_t index, const StationRow& row) override;
    void drawTotals(const std::string& text) override;
    void drawFiles(const StationFilesLine& firmware, const StationFilesLine& support) override;
    void drawNote(const std::string& text) override;
    void setStopEnabled(bool enabled) override;
    bool askYesNo(const std::string& text) override;
    void stationEnded(int status, bool closeWaits) override;
    void closeWindow() override;

    // The density of the screen the window is on, and the work area of the screen `window` is on;
    // a test may stand in another screen.
    virtual UINT screenDpi() const;
    virtual RECT workArea(const RECT& window) const;
    // The list's drawing of a row: its colours, the bar of its step.
    LRESULT customDraw(NMLVCUSTOMDRAW& draw);

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT msg, WPARAM wParam, LPARAM lParam);
    void buildControls();
    void layout();
    // The columns for the list's width, the files lines for theirs.
    void fitColumns();
    void fitFiles();
    // Within the work area of the screen it opens on.
    void fitOnItsScreen();
    void makeFonts();
    // The icons at the size the screen's density asks for.
    void makePictures();
    int scaled(int pixels) const;
    void setTimer(bool on, std::chrono::milliseconds interval = kStationPollInterval);

    HINSTANCE m_instance = nullptr;
    HWND m_hwnd = nullptr;
    HWND m_files = nullptr;
    HWND m_support = nullptr;
    HWND m_list = nullptr;
    HWND m_totals = nullptr;
    HWND m_note = nullptr;
    HWND m_stop = nullptr;
    HWND m_tooltip = nullptr;
    StationFilesLine m_firmwareLine, m_supportLine;
    HIMAGELIST m_icons = nullptr;
    HFONT m_font = nullptr;
    HFONT m_boldFont = nullptr;
    UINT m_dpi = 96;
    bool m_timerOn = false;
};

} // namespace nqv::win32
