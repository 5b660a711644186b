#pragma once
// The console program's exit status for the result of an update: what scripts and stations test.
#include "upload/UploadSequence.h"

namespace nqv {

enum ExitStatus : int {
    kAccepted = 0,
    kFailed = 1,    // the machine had been touched
    kBadInput = 2,  // usage or input files; the machine was not touched
    kNoMachine = 3, // none, or more than one, within the wait
    kInterrupted = 130,
};

// The status an update's result ends the program with.
int exitStatusOf(const UploadResult& result);

} // namespace nqv
