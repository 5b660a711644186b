#include "cli/Interruption.h"

#include "platform/Interrupt.h"

namespace nqv::cli {

namespace {

struct PhaseTexts {
    const char* acknowledgement;
    const char* forcedExit;
    int forcedStatus;
};

// Written from the signal handler, so fixed texts. The first of each pair starts a fresh line, for
// a terminal where the progress bar (or the echoed ^C) holds the cursor.
#define NQV_BOTH(text)                                                                                                 \
    {                                                                                                                  \
        "\n" text, text                                                                                                \
    }

constexpr const char* kSendingAck[] = NQV_BOTH("nqv-upload: stopping after this piece; Ctrl-C again stops at once\n");
constexpr const char* kSendingForced[] = NQV_BOTH(
    "nqv-upload: stopped at once; the machine may be left waiting in its loader: to retry, start again with -b "
    "(boot mode 7)\n");
constexpr const char* kVerdictAck[] = NQV_BOTH("nqv-upload: no longer waiting for the verdict\n");
constexpr const char* kVerdictForced[] =
    NQV_BOTH("nqv-upload: stopped at once; the machine finishes checking the firmware and restarts by itself\n");
constexpr const char* kInterrupted[] = NQV_BOTH("nqv-upload: interrupted\n");

#undef NQV_BOTH

} // namespace

void setInterruptPhase(RunPhase phase, bool terminal)
{
    const int t = terminal ? 0 : 1;
    switch (phase) {
    case RunPhase::Searching:
        // Nothing to wait for: the first request ends the program within a moment, and says so.
        platform::setInterruptTexts(nullptr, kInterrupted[t], platform::kStatusOfTheSignal);
        break;
    case RunPhase::Sending: platform::setInterruptTexts(kSendingAck[t], kSendingForced[t], 1); break;
    case RunPhase::AwaitingVerdict: platform::setInterruptTexts(kVerdictAck[t], kVerdictForced[t], 1); break;
    }
}

} // namespace nqv::cli
