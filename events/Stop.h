#pragma once
// What a stop means, decided here for every program: at each point of an update (before anything
// went out, while the machine is reset or loaded, while it checks the firmware, after the end), the
// result and exit status a stop ends with, the words that say what became of the machine, and what
// the signal handler says to a first request and writes when a second one ends the program at once.
// An update that stops by itself after a first request words it with its own failure (upload/), and
// events/Outcome.h maps that result; what is left to decide is the rest, here.
#include "events/StationEvent.h"
#include "upload/Failure.h"

#include <optional>
#include <string>
#include <vector>

namespace nqv {

// Where the update stood: what a stop leaves the machine in.
enum class StopPoint {
    Before,    // nothing has gone to the machine: it runs its old firmware
    Sending,   // the reset or a loader step: the machine waits in its loader
    Verifying, // all is sent: the machine checks the firmware and restarts by itself
    Over,      // the update has ended; its own result stands
};

// The point after the last step begun (Step::None: nothing began yet).
StopPoint stopPointOf(Step lastBegun);

struct StopMeaning {
    Result result = Result::Interrupted;
    int exitStatus = kFailed; // platform::kStatusOfTheSignal: the signal's own (130, 143, 129)
    std::string words;        // as a record, a result line and a row say it
    bool leftInLoader = false;
};

// A second request that ends the program at once at `point` (not Over).
StopMeaning stoppedAtOnce(StopPoint point);

// A first request came while a step ran, and the step failed by itself before it could stop: the
// machine waits in its loader all the same.
std::string failedWhileStopping();

// What a forced exit of a station says on standard error of the machines it left in their loader
// (`shown`: their places as shown), with its line break; "" when no machine was touched.
std::string stationStoppedAtOnceNote(const std::string& program, bool anyTouched, const std::vector<std::string>& shown,
                                     bool terminal);

// What the station would say if it were ended at once now (a second Ctrl-C): a Result for every
// running update, the summary, and the machines that may be left waiting in their loader.
struct CutShort {
    std::vector<StationEvent> results;
    // The result of an update that ended, while the outputs write it: each output that has not
    // written it yet would still have to.
    std::optional<StationEvent> finishing;
    StationEvent summary{.kind = EventKind::Summary};
    std::vector<std::string> leftInLoader; // as shown
    bool anyTouched = false;               // a running update has begun to talk to its machine
};

// What the signal handler says and does from here: written from the handler, so texts that live as
// long as the process.
struct InterruptTexts {
    const char* acknowledgement = nullptr; // the first request's; null: none
    const char* forcedExit = nullptr;      // a second request's; null: none
    int forcedStatus = 0;                  // platform::kStatusOfTheSignal: the signal's own
};

// One update of `program` at `point`. `terminal`: standard error is a terminal, where a text starts
// on a line of its own. `overStatus`: the status an ended update ends the program with.
InterruptTexts interruptTexts(const std::string& program, StopPoint point, bool terminal, int overStatus = 0);
// A station of `program`: updates running that have begun to talk to their machine, or none.
InterruptTexts stationInterruptTexts(const std::string& program, bool anyTouched, bool terminal, int status);
// Sets them for the handler (platform/Interrupt.h).
void useInterruptTexts(const InterruptTexts& texts);

} // namespace nqv
