#include "upload/UploadSequence.h"

#include "upload/FileBytes.h"
#include "upload/LoaderSteps.h"
#include "upload/ResetHandshake.h"
#include "upload/UploadContext.h"

#include <climits>

namespace nqv {

namespace {

constexpr const char* kInterrupted =
    "The update was interrupted; the machine waits in its loader (start again with boot mode 7 to retry)";

// Clears the running flag however the sequence ends.
struct RunningFlag {
    explicit RunningFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RunningFlag() { m_flag = false; }
    bool& m_flag;
};

} // namespace

UploadSequence::UploadSequence(DeviceInterface& device, LinkControl& link, Display& display, Clock& clock,
                               WorkingFields& fields, std::span<const std::uint8_t> builtInSupportImage)
    : m_device(device), m_link(link), m_display(display), m_clock(clock), m_fields(fields),
      m_builtInSupport(builtInSupportImage)
{
}

UploadResult UploadSequence::open_fileClick()
{
    if (m_running || m_finished)
        return {UploadOutcome::Rejected, "An update has already run; start the program again for another"};
    RunningFlag running(m_running);
    UploadContext ctx{m_device, m_link, m_display, Waiter(m_clock, m_display), m_fields, {}};

    m_display.setTimerEnabled(false);

    // Nothing may reach the machine before the inputs are known to be usable: a refusal here leaves
    // the machine running its old firmware and lets the operator choose again.
    auto giveBack = [&](UploadOutcome outcome, const std::string& text, bool asError) {
        if (!text.empty())
            asError ? m_display.showError(text) : m_display.showMessage(text);
        m_fields.HexFileName.clear();
        m_display.setOpenFileEnabled(m_fields.LinkState == lsConnected);
        m_display.setTimerEnabled(true);
        return UploadResult{outcome, text};
    };
    std::string fileName = m_fields.HexFileName;
    if (fileName.empty()) {
        const auto chosen = m_display.chooseFirmwareFile();
        if (!chosen)
            return giveBack(UploadOutcome::Cancelled, {}, false);
        fileName = *chosen;
    }
    if (!isReadableFile(fileName))
        return giveBack(UploadOutcome::Rejected, "Unable to open Hex file", false);
    if (!m_fields.BinFileName.empty()) {
        std::vector<std::uint8_t> support;
        std::string why;
        if (!readWholeFile(m_fields.BinFileName, support, why))
            return giveBack(UploadOutcome::Rejected, failureText({FailureKind::SupportUnreadable, m_fields.BinFileName + ": " + why}, 0), true);
        if (support.empty())
            return giveBack(UploadOutcome::Rejected, failureText({FailureKind::SupportEmpty, m_fields.BinFileName}, 0), true);
    }

    m_finished = true;
    m_display.setOpenFileEnabled(false);
    m_display.pumpMessages();

    auto fail = [&](const std::string& text, bool asError) {
        asError ? m_display.showError(text) : m_display.showMessage(text);
        m_display.closeProgram();
        return UploadResult{UploadOutcome::Failed, text};
    };
    auto interrupted = [&] { return m_interrupted && m_interrupted(); };
    auto stepFailed = [&] { return fail(failureText(ctx.failure, m_fields.ErrorCode), true); };

    if (interrupted()) {
        m_display.showMessage("The update was interrupted before anything was sent to the machine");
        m_display.closeProgram();
        return {UploadOutcome::Cancelled, "The update was interrupted before anything was sent to the machine"};
    }
    const bool bootMode7 = m_fields.BootMode7;
    if (!bootMode7 && !ResetMachine(ctx))
        return fail("Unable to reset the machine", false);

    m_device.resetDevice();
    m_link.ConfigurePort(kLoaderBaud);
    m_fields.LinkState = lsUploading;
    if (interrupted())
        return fail(kInterrupted, true);

    m_display.ShowStep1Running();
    m_display.pumpMessages();
    if (!SendSupportImage(ctx, m_builtInSupport))
        return stepFailed();
    m_display.pumpMessages();
    m_display.ShowStep1Done(m_fields.HwVersion);

    if (!isReadableFile(fileName))
        return fail("Unable to open Hex file", false);
    std::string why;
    if (!readWholeFile(fileName, m_fields.UploadData, why))
        return fail(failureText({FailureKind::FirmwareUnreadable, fileName + ": " + why}, 0), true);
    if (m_fields.UploadData.size() > std::size_t(INT_MAX))
        return fail(failureText({FailureKind::FirmwareUnreadable, fileName + ": larger than 2 GiB"}, 0), true);

    m_display.ShowStep2Running();
    m_display.pumpMessages();
    if (interrupted())
        return fail(kInterrupted, true);
    if (!SendFirmwareFile(ctx))
        return stepFailed();

    m_display.pumpMessages();
    m_display.ShowFinished();
    m_link.CloseMachine();
    m_display.focusCloseButton();
    return {UploadOutcome::Succeeded, {}};
}

} // namespace nqv
