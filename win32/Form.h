#pragma once
// The main window on Windows: the same form as the Qt window (app/TForm1), built of plain Win32
// controls. What it shows and when is the form's (frontend/FormWindow), shared with the Qt window;
// this class makes the controls of the form's description, draws what it is told and forwards the
// events.
#include "frontend/FormFit.h"
#include "frontend/FormWindow.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace nqv::win32 {

class TForm1 : public FormWindow {
public:
    // timeSpeed: as the Qt window's, the tick interval shrinks with --sim-speed.
    TForm1(DeviceInterface& device, Clock& clock, std::span<const std::uint8_t> builtInSupportImage,
           double timeSpeed = 1.0);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Makes the window (hidden) and its controls; false when Windows refuses.
    bool create(HINSTANCE instance);
    void show(int showCommand);
    // The message loop, until the window is gone; returns the exit code.
    int run();

    // Display
    void setGaugeRange(Gauge gauge, std::int64_t maximum) override;
    void setGaugeProgress(Gauge gauge, std::int64_t progress) override;
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;

    // FrontEnd
    std::optional<std::string> chooseFirmwareFile() override;
    void setTimerEnabled(bool on) override;
    void focusCloseButton() override;

    HWND handle() const { return m_hwnd; }
    // Options -> Station...: `start` is given the firmware file chosen in the window's dialog and
    // prepares a station of it, or says why not and returns false (the window goes on as it was).
    // On true the window closes to make way for the station.
    void setStationStart(std::function<bool(const std::string& firmwareFile)> start)
    {
        m_stationStart = std::move(start);
    }
    // The firmware file of the station the window has closed for.
    const std::optional<std::string>& stationFirmware() const { return m_stationFirmware; }

    // The controls, by their names in the form.
    HWND StaticText_mode7 = nullptr;
    HWND Image1 = nullptr;
    HWND Label1 = nullptr;
    HWND StaticText1 = nullptr;
    HWND open_file = nullptr;
    HWND Image2 = nullptr;
    HWND Label6 = nullptr;
    HWND HW_Label = nullptr;
    HWND Gauge1 = nullptr;
    HWND Image3 = nullptr;
    HWND Label7 = nullptr;
    HWND Gauge2 = nullptr;
    HWND StaticText3 = nullptr;
    HWND Image4 = nullptr;
    HWND close_btn = nullptr;
    HMENU MainMenu1 = nullptr;
    HMENU Options1 = nullptr;
    HIMAGELIST ImageList1 = nullptr;

protected:
    // The form's drawing
    void setIcon(Control image, int index) override;
    void setControlVisible(Control control, bool visible) override;
    void setControlEnabled(Control control, bool enabled) override;
    void setControlText(Control control, const std::string& text) override;
    void setBootmode71Checked(bool checked) override;
    bool timerEnabled() const override;
    void later(std::function<void()> task) override;
    void closeWindow() override;

    // Where the boxes and the file dialog wait for the operator; a test may answer them instead.
    virtual void runMessageBox(const std::wstring& text, const std::wstring& title, UINT type);
    // Returns whether the operator accepted a choice; the chosen name is then in dialog.lpstrFile.
    virtual bool runFileDialog(OPENFILENAMEW& dialog);
    // The density of the screen the window is on, and the work area of the screen `window` is on;
    // a test may stand in another screen.
    virtual UINT screenDpi() const;
    virtual RECT workArea(const RECT& window) const;

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT msg, WPARAM wParam, LPARAM lParam);
    void buildControls();
    void buildMenu();
    // The controls fitted to their texts at the screen's density, the window around them within the
    // work area: scrolling the form where the area is not high enough.
    void layout();
    void placeControls();
    SCROLLINFO scrollInfo() const;
    void scrollTo(int position);
    void scrollCommand(int code);
    void scrollIntoSight(HWND control);
    void makeFonts();
    // The image list and the glyphs at the size the screen's density asks for.
    void makePictures();
    void SetIcon(HWND image, int index);
    HWND control(Control c) const;
    HWND gauge(Gauge g) const;
    int scaled(int pixels) const;
    // The menu's command for Bootmode71: inverts its check mark, then tells the form.
    void bootmode71Command();
    // The first Tab stop takes the focus once it can, unless a control has it already.
    void focusFirstStopIfNone();
    HWND firstTabStop() const;
    // The menu's command for the station: asks for the firmware file, then closes the window.
    void stationCommand();

    UINT m_tickMs;
    HINSTANCE m_instance = nullptr;
    HWND m_hwnd = nullptr;
    UINT m_dpi = 96;
    FittedForm m_fitted;
    int m_scroll = 0; // how far the form is scrolled up, in pixels
    HFONT m_font = nullptr;
    HFONT m_boldFont = nullptr;
    HBRUSH m_infoBrush = nullptr;
    HIMAGELIST m_openGlyph = nullptr;
    HIMAGELIST m_exitGlyph = nullptr;
    bool m_timerOn = false;
    HWND m_focus = nullptr;                    // the control to have the focus when the window is active again
    std::mutex m_laterMutex;                   // the update's thread hands its work over too
    std::deque<std::function<void()>> m_later; // waiting for the end of the event being handled
    std::optional<std::string> m_stationFirmware;
    std::function<bool(const std::string&)> m_stationStart;
};

} // namespace nqv::win32
