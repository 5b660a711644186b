#pragma once
// The main window on Windows: the same form as the Qt window (app/TForm1), built of plain Win32
// controls. It is "the display" and the front end of the link and update code, which it shares
// with the Qt window through FormCore; what it adds is widgets only.
#include "frontend/FormCore.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "link/Display.h"
#include "upload/FrontEnd.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nqv::win32 {

class TForm1 : public Display, public FrontEnd {
public:
    // timeSpeed: as the Qt window's, the tick interval shrinks with --sim-speed.
    TForm1(DeviceInterface& device, Clock& clock, std::span<const std::uint8_t> builtInSupportImage,
           double timeSpeed = 1.0);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Makes the window (hidden) and its controls; false when Windows refuses.
    bool create(HINSTANCE instance);
    // Start-up: resets the display, reads the command line (its messages appear before the window
    // does), and starts the timer. Call once, after create() and before show().
    void FormCreate(const std::vector<std::string>& args);
    void show(int showCommand);
    // The message loop, until the window is gone; returns the exit code.
    int run();

    // Display
    void ResetDisplay() override;
    void BlinkSearch() override;
    void ShowConnected() override;
    void ShowDisconnected() override;
    void ShowStep1Running() override;
    void ShowStep1Done(std::int32_t hwVersion) override;
    void ShowStep2Running() override;
    void ShowStep2Done() override;
    void ShowFinished() override;
    void setGaugeRange(Gauge gauge, std::int64_t maximum) override;
    void setGaugeProgress(Gauge gauge, std::int64_t progress) override;
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;
    void pumpMessages() override;
    void closeProgram() override;

    // FrontEnd
    std::optional<std::string> chooseFirmwareFile() override;
    void setTimerEnabled(bool on) override;
    void setOpenFileEnabled(bool on) override;
    void focusCloseButton() override;

    // Why the machine, though attached, cannot be opened, as the driver words it: shown once in a
    // box, after the tick that noticed it, with the search paused while the box waits.
    void showOpenProblem(const std::string& text);

    FormCore& core() { return m_core; }
    WorkingFields& fields() { return m_core.fields(); }
    UploadSequence& uploadSequence() { return m_core.uploadSequence(); }
    HWND handle() const { return m_hwnd; }

    // The handlers, by their names in the form.
    void Timer1Timer();
    void open_fileClick();
    void Bootmode71Click();
    void Beenden1Click();
    void About1Click();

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
    // Where the boxes and the file dialog wait for the operator; a test may answer them instead.
    virtual void runMessageBox(const std::wstring& text, const std::wstring& title, UINT type);
    // Returns whether the operator accepted a choice; the chosen name is then in dialog.lpstrFile.
    virtual bool runFileDialog(OPENFILENAMEW& dialog);

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT msg, WPARAM wParam, LPARAM lParam);
    void buildControls();
    void buildMenu();
    void layout();
    void makeFonts();
    void SetIcon(HWND image, int index);
    HWND gauge(Gauge g) const;
    int scaled(int pixels) const;
    void FormClose();
    // An operator's close (close box, menu, close_btn): held while the update runs, and said so.
    void operatorClose();
    // After a tick: a device that could not be closed stops discovery for good; say so once.
    void reportCloseFault();

    FormCore m_core;
    UINT m_tickMs;
    HINSTANCE m_instance = nullptr;
    HWND m_hwnd = nullptr;
    UINT m_dpi = 96;
    HFONT m_font = nullptr;
    HFONT m_boldFont = nullptr;
    HBRUSH m_infoBrush = nullptr;
    HIMAGELIST m_openGlyph = nullptr;
    HIMAGELIST m_exitGlyph = nullptr;
    bool m_timerOn = false;
    bool m_closed = false;
    std::vector<std::string> m_openProblems; // waiting for their box
};

} // namespace nqv::win32
