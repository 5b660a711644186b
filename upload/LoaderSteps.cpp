#include "upload/LoaderSteps.h"

#include "upload/Reply.h"
#include "upload/Transfer.h"

#include <algorithm>

namespace nqv {

namespace {

constexpr std::uint32_t kEchoTimeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(kEchoSilence).count();
constexpr std::uint32_t kReplyTimeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(kReplyTimeout).count();

bool isDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// After the verdict byte: the step's success byte and its verdict tail, or "E" and four bytes whose
// second is the error digit.
StepResult judgeVerdict(UploadContext& ctx, const LoaderStep& step, Duration timeout)
{
    std::string verdict;
    if (auto failed = readReply(ctx, 1, timeout, verdict, Failure::NoAnswer))
        return failed;
    std::string rest;
    if (verdict[0] == step.success) {
        // The machine has accepted the data: its tail is only taken off the line, and a tail that stays
        // away (or a converter gone meanwhile) does not undo that verdict.
        static_cast<void>(readReply(ctx, step.verdictTail, timeout, rest, Failure::NoAnswer));
        return kStepDone;
    }
    if (verdict[0] != 'E')
        return Failure{Failure::UnexpectedReply, verdict};
    if (auto failed = readReply(ctx, 4, timeout, rest, Failure::NoAnswer))
        return failed;
    if (!isDigits(rest.substr(1, 1)))
        return Failure{Failure::NotDigits, rest};
    return ctx.fail(Failure::machineError(rest[1] - '0'));
}

} // namespace

StepResult SendSupportImage(UploadContext& ctx, std::span<const std::uint8_t> stagedSupport)
{
    ctx.device.setTimeouts(kEchoTimeoutMs, 0);
    if (auto failed =
            TransferChunks(ctx, stagedSupport, kSupportStep.chunks, kSupportStep.uncomparedTail, kSupportStep.gauge))
        return failed;
    ctx.device.setTimeouts(kReplyTimeoutMs, 0);

    std::string bytes;
    if (auto failed = readReply(ctx, 20, kReplyTimeout, bytes, Failure::NoAnswer))
        return failed;
    if (auto failed = readReply(ctx, 4, kReplyTimeout, bytes, Failure::NoAnswer))
        return failed;
    if (!isDigits(bytes))
        return Failure{Failure::NotDigits, bytes};
    ctx.fields.HwVersion = std::stoi(bytes);
    ctx.display.hwVersionRead(ctx.fields.HwVersion);

    return judgeVerdict(ctx, kSupportStep, kReplyTimeout);
}

StepResult SendFirmwareFile(UploadContext& ctx, std::span<const std::uint8_t> firmware)
{
    ctx.device.setTimeouts(kEchoTimeoutMs, 0);
    if (auto failed =
            TransferChunks(ctx, firmware, kFirmwareStep.chunks, kFirmwareStep.uncomparedTail, kFirmwareStep.gauge)) {
        // Cut off while the firmware goes out: the machine waits in its loader (after it, in the
        // wait for the verdict, it goes on by itself).
        if (failed->kind == Failure::LinkLost)
            failed->inLoader = true;
        return failed;
    }
    ctx.device.setTimeouts(kReplyTimeoutMs, 0);

    ctx.display.ShowStep2Done();

    // The machine checks and programs the firmware before it answers: wait long, but not for ever.
    // A request to stop ends the wait; the machine carries on and restarts by itself.
    if (auto failed = waitForBytes(ctx, 2, kVerdictTimeout, Failure{Failure::NoVerdict}, true))
        return failed;
    return judgeVerdict(ctx, kFirmwareStep, kReplyTimeout);
}

} // namespace nqv
