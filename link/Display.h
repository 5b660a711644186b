#pragma once
// What the link and update code show: the display operations, the two progress bars and the two kinds
// of message box. The window implements it with widgets, the console program with text, tests with a
// recorder; nothing below the front ends knows which, nor on which thread it is drawn (a window's
// update reports from a thread of its own). The controls the update switches are a front end's other
// interface (upload/FrontEnd.h).
#include <cstdint>
#include <string>

namespace nqv {

enum class Gauge { Gauge1, Gauge2 };

class Display {
public:
    virtual ~Display() = default;

    // The display operations of the main window.
    virtual void ResetDisplay() = 0;
    virtual void BlinkSearch() = 0;
    virtual void ShowConnected() = 0;
    virtual void ShowDisconnected() = 0;
    // The reset handshake into the loader begins (not in boot mode 7, where the machine waits there
    // already). The window shows nothing of its own for it.
    virtual void ShowResetting() {}
    virtual void ShowStep1Running() = 0;
    // The loader has told the hardware version, before its verdict on the support image: what an
    // update reports of the machine even when the verdict then rejects the hardware. The window
    // shows the version only with step 1's tick.
    virtual void hwVersionRead(std::int32_t) {}
    // Shows the tick of step 1 and, when hwVersion is not 0, "HW: %.4d".
    virtual void ShowStep1Done(std::int32_t hwVersion) = 0;
    virtual void ShowStep2Running() = 0;
    virtual void ShowStep2Done() = 0;
    virtual void ShowFinished() = 0;

    // The two progress bars.
    virtual void setGaugeRange(Gauge gauge, std::int64_t maximum) = 0;
    virtual void setGaugeProgress(Gauge gauge, std::int64_t progress) = 0;

    // Plain box with the application title, waits for OK.
    virtual void showMessage(const std::string& text) = 0;
    // Error box titled "Fehler", waits for OK.
    virtual void showError(const std::string& text) = 0;

    // Asks the program to end; a front end may hold the request until the running event returns.
    virtual void closeProgram() = 0;
};

} // namespace nqv
