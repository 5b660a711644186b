#include "events/Outcome.h"

#include "platform/Interrupt.h"

namespace nqv {

int exitStatusOf(const UploadResult& result)
{
    switch (result.outcome) {
    case UploadOutcome::Succeeded: return kAccepted;
    case UploadOutcome::Rejected:
    case UploadOutcome::Cancelled: return kBadInput;
    case UploadOutcome::Interrupted:
        // Stopped before anything went out: as the signal during the wait for the machine (130 for
        // Ctrl-C, 143 for SIGTERM, 129 for SIGHUP).
        return result.machineTouched ? kFailed : platform::interruptExitStatus();
    case UploadOutcome::Failed: break;
    }
    return kFailed;
}

} // namespace nqv
