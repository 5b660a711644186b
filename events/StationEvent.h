#pragma once
// What happens to one machine's update, as the station (and --json) reports it. Each update posts
// these from its own thread; the station's loop hands them on in the order they came.
#include "events/Outcome.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace nqv {

enum class EventKind {
    Found,      // the machine at the place was opened and answers
    Step,       // a step began
    Progress,   // bytes of the running step's transfer (at most a few a second)
    HwVersion,  // the loader reported the hardware version
    Message,    // a message or error box of the update, as text
    Lost,       // the machine stopped answering or was pulled out
    Result,     // the update is over (the last event of a place's update)
    RecordLost, // the record of a place's finished update could not be written to the log
    Summary,    // the station ends (no place)
};

struct StationEvent {
    EventKind kind = EventKind::Message;
    std::string place{};    // as shown to a person (a /dev/serial/by-path name, say)
    std::string placeKey{}; // as the backend names it (the station's own bookkeeping)
    std::chrono::system_clock::time_point time = std::chrono::system_clock::now();

    Step step = Step::None; // Step, Progress
    std::int64_t bytes = 0; // Progress: sent and echoed so far
    std::int64_t total = 0; // Progress: of this many
    double rate = 0;        // Progress: bytes per second since the step began
    std::int32_t hwVersion = 0;
    std::string message{}; // Message, Result (empty on success), RecordLost (why)
    bool error = false;    // Message: an error box

    // Result
    Result result = Result::None;   // events/Outcome.h
    int exitStatus = 0;             // as the one-machine program would have ended
    bool stoppedEarly = false;      // stopped before the update began: neither updated nor failed
    double duration = 0;            // seconds, from the place's discovery to the result
    std::int64_t firmwareSize = -1; // the bytes sent in step 2 (-1: not read)
    std::string firmwareSha256{};

    // Summary
    int updated = 0, failed = 0, running = 0;
    int recordsLost = 0;
};

} // namespace nqv
