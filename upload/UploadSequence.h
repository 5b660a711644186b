#pragma once
// The update: from the choice of the firmware file, through the reset handshake and the two loader
// steps, to the machine's verdict. Runs once per start of the program (once per machine in a station)
// on the thread that calls it; a window's runs in a thread of its own and reports to the window's.
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "link/Display.h"
#include "link/LinkControl.h"
#include "link/WorkingFields.h"
#include "upload/Failure.h"
#include "upload/FrontEnd.h"
#include "upload/UpdateInputs.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace nqv {

struct UploadContext;

enum class UploadOutcome {
    Succeeded,   // the machine accepted the firmware
    Cancelled,   // the operator cancelled the file choice; nothing was sent
    Rejected,    // the input was refused before the machine was touched; the operator may choose again
    Interrupted, // stopped on request (machineTouched says whether anything was sent; the failure, where)
    Failed,      // the update failed after the machine was touched; the program closes
};

struct UploadResult {
    UploadOutcome outcome = UploadOutcome::Failed;
    std::optional<Failure> failure; // why it did not succeed; none on success or a cancelled choice
    std::string message;            // the failure's text, as shown; empty without one
    bool machineTouched = false;    // bytes went to the machine: it may wait in its loader now
    // The firmware step 2 sent (or began to send), as it was read for it; none when the update did
    // not get that far. The bytes are the working fields' UploadData: valid while those are kept.
    std::optional<std::span<const std::uint8_t>> firmwareSent;
};

class UploadSequence {
public:
    UploadSequence(DeviceInterface& device, LinkControl& link, Display& display, FrontEnd& frontEnd, Clock& clock,
                   WorkingFields& fields, std::span<const std::uint8_t> builtInSupportImage);

    // The console program's Ctrl-C, asked between the steps and between two pieces of a transfer,
    // where the update then stops with the machine left in its loader (Failure::Interrupted), and in
    // the wait for the verdict, which it ends (Failure::InterruptedVerdict).
    void setInterruptCheck(std::function<bool()> interrupted) { m_interrupted = std::move(interrupted); }

    // Inputs the front end has checked already (the console program checks them before it waits for
    // the machine): the update then takes them as they are, without a file choice or a second check.
    void setCheckedInputs(UpdateInputs inputs) { m_checked = std::move(inputs); }
    // Called with the inputs once they are checked, before anything reaches the machine (the
    // simulated machine learns from them what support image to expect).
    void setInputsCheckedHook(std::function<void(const UpdateInputs&)> hook) { m_inputsChecked = std::move(hook); }

    // The click on open_file, or discovery with a firmware file named on the command line.
    UploadResult open_fileClick();

    bool running() const { return m_running; }
    bool finished() const { return m_finished; }

private:
    // The file choice and the check of the inputs: nullopt with `inputs` set, or the result of a
    // refusal, after which the operator may choose again.
    std::optional<UploadResult> takeInputs(UpdateInputs& inputs);
    // From the reset handshake to the machine's verdict.
    StepResult update(UploadContext& ctx, const UpdateInputs& inputs);
    // What the front end shows at the end (the failure's box, or the smiling face), and the result.
    UploadResult finish(const StepResult& failed);

    DeviceInterface& m_device;
    LinkControl& m_link;
    Display& m_display;
    FrontEnd& m_frontEnd;
    Clock& m_clock;
    WorkingFields& m_fields;
    std::span<const std::uint8_t> m_builtInSupport;
    std::function<bool()> m_interrupted;
    std::optional<UpdateInputs> m_checked;
    std::optional<std::span<const std::uint8_t>> m_firmwareSent; // as UploadResult::firmwareSent
    std::function<void(const UpdateInputs&)> m_inputsChecked;
    bool m_running = false;
    bool m_finished = false;
};

} // namespace nqv
