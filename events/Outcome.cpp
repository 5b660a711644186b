#include "events/Outcome.h"

#include "platform/Interrupt.h"

namespace nqv {

const char* stepName(Step step)
{
    switch (step) {
    case Step::None: break;
    case Step::Reset: return "reset";
    case Step::Support: return "support";
    case Step::Firmware: return "firmware";
    case Step::Verify: return "verify";
    }
    return "";
}

const char* resultName(Result result)
{
    switch (result) {
    case Result::None: break;
    case Result::Ok: return "ok";
    case Result::Failed: return "failed";
    case Result::Interrupted: return "interrupted";
    case Result::NotOpened: return "not-opened";
    case Result::Refused: return "refused";
    }
    return "";
}

Outcome outcomeOf(const UploadResult& r)
{
    switch (r.outcome) {
    case UploadOutcome::Succeeded: return {Result::Ok, kAccepted};
    case UploadOutcome::Rejected:
    case UploadOutcome::Cancelled: return {Result::Refused, kBadInput};
    case UploadOutcome::Interrupted:
        // Stopped with the machine in its loader counts as a failed update; before anything was sent,
        // as no update at all, ended by the signal as the wait for the machine would have been.
        if (r.machineTouched)
            return {Result::Interrupted, kFailed};
        return {Result::Interrupted, platform::interruptExitStatus(), true};
    case UploadOutcome::Failed: break;
    }
    return {Result::Failed, kFailed};
}

Outcome noUpdateOutcome(bool stopped)
{
    if (stopped)
        return {Result::NotOpened, platform::interruptExitStatus(), true};
    return {Result::NotOpened, kNoMachine};
}

int exitStatusOf(const UploadResult& result) { return outcomeOf(result).exitStatus; }

int stationExitStatus(int failed, int recordsLost, bool anyBegan)
{
    if (failed > 0)
        return kFailed;
    if (recordsLost > 0)
        return kRecordLost;
    return anyBegan ? kAccepted : noUpdateOutcome(true).exitStatus;
}

} // namespace nqv
