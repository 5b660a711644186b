#pragma once
// The controls the update switches, beside what it shows on the display (link/Display.h): the file
// choice, the once-a-second tick, the open_file button and the focus. A front end provides both.
#include <optional>
#include <string>

namespace nqv {

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // The firmware file, when none was named on the command line: asks the operator; nullopt when
    // the choice was cancelled.
    virtual std::optional<std::string> chooseFirmwareFile() = 0;
    // Timer1, whose tick runs discovery and the link watch.
    virtual void setTimerEnabled(bool on) = 0;
    // The open_file button.
    virtual void setOpenFileEnabled(bool on) = 0;
    // After a successful update the keyboard focus goes to close_btn.
    virtual void focusCloseButton() = 0;
};

} // namespace nqv
