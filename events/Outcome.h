#pragma once
// What an update's end means, decided in one place for every program: the exit status that
// scripts and stations test, the result's name in --json and the log, and whether a station
// counts it. The steps of an update, as events and the station's view name them.
#include "upload/UploadSequence.h"

namespace nqv {

enum ExitStatus : int {
    kAccepted = 0,
    kFailed = 1,     // the machine had been touched
    kBadInput = 2,   // usage or input files; the machine was not touched
    kNoMachine = 3,  // none, or more than one, within the wait
    kRecordLost = 4, // every update succeeded, but the log lacks the record of one
    // Stopped before anything went out: the signal's status (130 for Ctrl-C, 143 for SIGTERM, 129
    // for SIGHUP; platform::interruptExitStatus()).
};

// The steps of an update as they begin.
enum class Step { None, Reset, Support, Firmware, Verify };
// "reset", "support", "firmware", "verify"; "" for None.
const char* stepName(Step step);

enum class Result { None, Ok, Failed, Interrupted, NotOpened, Refused };
// "ok", "failed", "interrupted", "not-opened", "refused"; "" for None.
const char* resultName(Result result);

struct Outcome {
    Result result = Result::None;
    int exitStatus = kAccepted;
    // Stopped before the update began (Ctrl-C, a signal): neither updated nor failed.
    bool stoppedEarly = false;
};

// An update that ran and returned `result`.
Outcome outcomeOf(const UploadResult& result);
// No update ran: stopped (`stopped`), or no machine, or more than one, could be opened.
Outcome noUpdateOutcome(bool stopped);

// The status an update's result ends the program with: outcomeOf(result).exitStatus.
int exitStatusOf(const UploadResult& result);

// A station's status: 1 when any update failed, else 4 when a record was lost, else 0; but the
// signal's when it was stopped before any update began (`anyBegan` false).
int stationExitStatus(int failed, int recordsLost, bool anyBegan);

} // namespace nqv
