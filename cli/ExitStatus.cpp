#include "cli/ExitStatus.h"

namespace nqv::cli {

int exitStatusOf(const UploadResult& result)
{
    switch (result.outcome) {
    case UploadOutcome::Succeeded:
        return kAccepted;
    case UploadOutcome::Rejected:
    case UploadOutcome::Cancelled:
        return kBadInput;
    case UploadOutcome::Interrupted:
        // Stopped before anything went out: as Ctrl-C during the wait for the machine.
        return result.machineTouched ? kFailed : kInterrupted;
    case UploadOutcome::Failed:
        break;
    }
    return kFailed;
}

} // namespace nqv::cli
