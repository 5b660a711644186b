/*
 * Runs one firmware update when the operator clicks to open a file. takeInputs checks the inputs
 * or reuses given ones, update drives the machine through the reset handshake, step 1 (the support
 * image) and step 2 (the firmware), and finish turns the StepResult into an UploadResult and the
 * display's last state. m_running blocks a second run while one is under way. m_finished, set once
 * the inputs are accepted, turns every later click into AlreadyRun.
 */
#include "upload/UploadSequence.h"

#include "link/Machine.h"
#include "upload/LoaderSteps.h"
#include "upload/ResetHandshake.h"
#include "upload/UploadContext.h"

namespace nqv {

namespace {

// Clears the running flag however the sequence ends.
struct RunningFlag {
    // Set here and cleared in the destructor, so a return anywhere in open_fileClick leaves the
    // flag false.
    explicit RunningFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RunningFlag() { m_flag = false; }
    bool& m_flag;
};

// touched says whether the machine may have been reached; it stays false for refusals, cancels and
// a stop asked before the reset.
UploadResult resultOf(UploadOutcome outcome, std::optional<Failure> failure = std::nullopt, bool touched = false)
{
    std::string message = failure ? failure->text() : std::string();
    return {outcome, std::move(failure), std::move(message), touched, std::nullopt};
}

void show(Display& display, const Failure& failure)
{
    if (failure.isError())
        display.showError(failure.text());
    else
        display.showMessage(failure.text());
}

// A machine cut off in a loader step keeps waiting in its loader: the failure says so.
StepResult inLoader(StepResult failed)
{
    // Only LinkLost is marked; other failures and an empty result pass through unchanged.
    if (failed && failed->kind == Failure::LinkLost)
        failed->inLoader = true;
    return failed;
}

} // namespace

UploadSequence::UploadSequence(DeviceInterface& device, LinkControl& link, Display& display, FrontEnd& frontEnd,
                               Clock& clock, WorkingFields& fields, std::span<const std::uint8_t> builtInSupportImage)
    : m_device(device), m_link(link), m_display(display), m_frontEnd(frontEnd), m_clock(clock), m_fields(fields),
      m_builtInSupport(builtInSupportImage)
{}

UploadResult UploadSequence::open_fileClick()
{
    if (m_running || m_finished)
        return resultOf(UploadOutcome::Rejected, Failure{Failure::AlreadyRun});
    RunningFlag running(m_running);

    m_frontEnd.setTimerEnabled(false);
    UpdateInputs inputs;
    if (auto refused = takeInputs(inputs))
        return *refused;

    // Set only after the inputs are accepted: a refused or cancelled choice leaves the sequence
    // ready for another click.
    m_finished = true;
    m_frontEnd.setOpenFileEnabled(false);

    UploadContext ctx{m_device, m_link, m_display, Waiter(m_clock), m_fields, m_interrupted};
    const StepResult failed = update(ctx, inputs);
    UploadResult result = finish(failed);
    result.firmwareSent = m_firmwareSent;
    return result;
}

UploadResult UploadSequence::finish(const StepResult& failed)
{
    if (failed) {
        show(m_display, *failed);
        m_display.closeProgram();
        // A stop asked before the reset leaves the machine untouched. Interrupted and
        // InterruptedVerdict come later, so they report touched.
        if (failed->kind == Failure::InterruptedEarly)
            return resultOf(UploadOutcome::Interrupted, failed);
        const bool stoppedOnRequest =
            failed->kind == Failure::Interrupted || failed->kind == Failure::InterruptedVerdict;
        return resultOf(stoppedOnRequest ? UploadOutcome::Interrupted : UploadOutcome::Failed, failed, true);
    }
    m_display.ShowFinished();
    m_link.CloseMachine();
    m_frontEnd.focusCloseButton();
    return resultOf(UploadOutcome::Succeeded, std::nullopt, true);
}

std::optional<UploadResult> UploadSequence::takeInputs(UpdateInputs& inputs)
{
    // Inputs given in advance through m_checked are used as they are, without the file checks
    // below.
    if (m_checked) {
        inputs = *m_checked;
    } else {
        // Nothing may reach the machine before the inputs are known to be usable: a refusal leaves the
        // machine running its old firmware and lets the operator choose again.
        auto giveBack = [&](UploadOutcome outcome, std::optional<Failure> failure) {
            if (failure)
                show(m_display, *failure);
            m_fields.HexFileName.clear();
            // The file choice is offered again only while the link is connected.
            m_frontEnd.setOpenFileEnabled(m_fields.LinkState == lsConnected);
            m_frontEnd.setTimerEnabled(true);
            return resultOf(outcome, std::move(failure));
        };
        std::string fileName = m_fields.HexFileName;
        if (fileName.empty()) {
            const auto chosen = m_frontEnd.chooseFirmwareFile();
            if (!chosen)
                return giveBack(UploadOutcome::Cancelled, std::nullopt);
            fileName = *chosen;
        }
        if (auto refused = checkUpdateInputs(fileName, m_fields.BinFileName, m_builtInSupport, inputs))
            return giveBack(UploadOutcome::Rejected, refused);
    }
    // The callback, when set, sees the inputs whether they were checked here or given in advance.
    if (m_inputsChecked)
        m_inputsChecked(inputs);
    return std::nullopt;
}

StepResult UploadSequence::update(UploadContext& ctx, const UpdateInputs& inputs)
{
    if (ctx.stopRequested())
        return Failure{Failure::InterruptedEarly};
    // With BootMode7 set, the reset handshake is skipped and the device is switched straight to
    // the loader's baud rate.
    if (!ctx.fields.BootMode7) {
        if (auto failed = ResetMachine(ctx))
            return failed;
    }

    ctx.device.resetDevice();
    ctx.link.ConfigurePort(kLoaderBaud);
    ctx.fields.LinkState = lsUploading;
    if (ctx.stopRequested())
        return Failure{Failure::Interrupted};

    ctx.display.ShowStep1Running();
    if (auto failed = SendSupportImage(ctx, inputs.support))
        return inLoader(std::move(failed));
    ctx.display.ShowStep1Done(ctx.fields.HwVersion);

    // Read only now, as the update always has; a file that is no longer the one checked at the start
    // stops the update here, with the machine in its loader.
    if (auto failed = loadFirmwareFile(inputs, ctx.fields.UploadData))
        return failed;

    ctx.display.ShowStep2Running();
    if (ctx.stopRequested())
        return Failure{Failure::Interrupted};
    // Recorded before the send so that open_fileClick reports these bytes even when step 2 fails;
    // the span points into fields.UploadData.
    m_firmwareSent = std::span<const std::uint8_t>(ctx.fields.UploadData);
    return SendFirmwareFile(ctx, *m_firmwareSent);
}

} // namespace nqv
