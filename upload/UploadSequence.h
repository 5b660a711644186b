#pragma once
// The update: from the choice of the firmware file, through the reset handshake and the two loader
// steps, to the machine's verdict. Runs once per start of the program, inside one event, pumping the
// display while it waits.
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "link/Display.h"
#include "link/LinkControl.h"
#include "link/WorkingFields.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace nqv {

enum class UploadOutcome {
    Succeeded, // the machine accepted the firmware
    Cancelled, // the operator cancelled the file choice; nothing was sent
    Rejected,  // the input was refused before the machine was touched; the operator may choose again
    Failed,    // the update failed after the machine was touched; the program closes
};

struct UploadResult {
    UploadOutcome outcome = UploadOutcome::Failed;
    std::string message; // what was shown, empty on success
};

class UploadSequence {
public:
    UploadSequence(DeviceInterface& device, LinkControl& link, Display& display, Clock& clock, WorkingFields& fields,
                   std::span<const std::uint8_t> builtInSupportImage);

    // Asked between the steps: when it returns true the update stops there (the console program's
    // Ctrl-C); the machine is then left in its loader.
    void setInterruptCheck(std::function<bool()> interrupted) { m_interrupted = std::move(interrupted); }

    // The click on open_file, or discovery with a firmware file named on the command line.
    UploadResult open_fileClick();

    bool running() const { return m_running; }
    bool finished() const { return m_finished; }

private:
    DeviceInterface& m_device;
    LinkControl& m_link;
    Display& m_display;
    Clock& m_clock;
    WorkingFields& m_fields;
    std::span<const std::uint8_t> m_builtInSupport;
    std::function<bool()> m_interrupted;
    bool m_running = false;
    bool m_finished = false;
};

} // namespace nqv
