#include "events/Stop.h"

#include "platform/Interrupt.h"

#include <mutex>
#include <set>

namespace nqv {

namespace {

constexpr const char* kLeftInLoader = "the machine is left waiting in its loader";
constexpr const char* kGoesOnAlone = "the machine finishes checking the firmware and restarts by itself";
constexpr const char* kSecondStops = "a second Ctrl-C or signal stops at once";

// The handler's texts must outlive every handler that may still read them: each distinct text is
// made once and kept for the life of the process (there are a handful).
const char* kept(const std::string& text)
{
    static std::mutex mutex;
    static std::set<std::string> texts;
    const std::lock_guard<std::mutex> lock(mutex);
    return texts.insert(text).first->c_str();
}

// "program: text" with its line break, on a line of its own on a terminal.
const char* said(const std::string& program, const std::string& text, bool terminal)
{
    return kept(std::string(terminal ? "\n" : "") + program + ": " + text + "\n");
}

} // namespace

StopPoint stopPointOf(Step lastBegun)
{
    switch (lastBegun) {
    case Step::None: return StopPoint::Before;
    case Step::Reset:
    case Step::Support:
    case Step::Firmware: return StopPoint::Sending;
    case Step::Verify: return StopPoint::Verifying;
    }
    return StopPoint::Before;
}

StopMeaning stoppedAtOnce(StopPoint point)
{
    switch (point) {
    case StopPoint::Before:
    case StopPoint::Over: break;
    case StopPoint::Sending:
        return {Result::Interrupted, kFailed, std::string("stopped at once; ") + kLeftInLoader + "; " + kRetryAdvice,
                true};
    case StopPoint::Verifying: return {Result::Interrupted, kFailed, std::string("stopped at once; ") + kGoesOnAlone};
    }
    // Before anything went out a stop is no failed update: the program ends as the signal ends it.
    return {Result::Interrupted, platform::kStatusOfTheSignal, "interrupted before the update began"};
}

std::string failedWhileStopping() { return "update interrupted; the machine waits in its loader"; }

std::string stationStoppedAtOnceNote(const std::string& program, bool anyTouched, const std::vector<std::string>& shown,
                                     bool terminal)
{
    if (!anyTouched)
        return {};
    std::string note = std::string(terminal ? "\n" : "") + program + ": stopped at once";
    if (!shown.empty()) {
        std::string names;
        for (const std::string& n : shown)
            names += (names.empty() ? "" : ", ") + n;
        note += std::string("; left waiting in their loader (") + kRetryAdvice + "): " + names;
    }
    return note + "\n";
}

InterruptTexts interruptTexts(const std::string& program, StopPoint point, bool terminal, int overStatus)
{
    switch (point) {
    case StopPoint::Before:
        // Nothing to wait for: the first request ends the program within a moment, and says so.
        return {nullptr, said(program, "interrupted", terminal), platform::kStatusOfTheSignal};
    case StopPoint::Sending:
        return {said(program, std::string("stopping after this piece; ") + kSecondStops, terminal),
                said(program, stoppedAtOnce(point).words, terminal), kFailed};
    case StopPoint::Verifying:
        return {said(program, "no longer waiting for the verdict", terminal),
                said(program, stoppedAtOnce(point).words, terminal), kFailed};
    case StopPoint::Over: break;
    }
    // The update's end is said: a request only ends the program, with the update's status.
    return {nullptr, nullptr, overStatus};
}

InterruptTexts stationInterruptTexts(const std::string& program, bool anyTouched, bool terminal, int status)
{
    if (!anyTouched)
        return {nullptr, said(program, "interrupted", terminal), status};
    // The forced exit's own note (stationStoppedAtOnceNote) names the machines.
    return {
        said(program, std::string("stopping the running updates after their current piece; ") + kSecondStops, terminal),
        nullptr, status};
}

void useInterruptTexts(const InterruptTexts& texts)
{
    platform::setInterruptTexts(texts.acknowledgement, texts.forcedExit, texts.forcedStatus);
}

} // namespace nqv
