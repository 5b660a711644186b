#pragma once
// What the interrupt handling of both systems keeps alike: the texts and the status set for a request,
// and the emergency hooks. For the systems' own Interrupt.cpp only; read from a signal handler (POSIX)
// or the console's handler thread (Windows), so lock-free atomics only.
#include "platform/Interrupt.h"

namespace nqv::platform::interrupt {

const char* acknowledgement();
const char* forcedExitText();
// The status set for a forced exit, or `ofTheSignal` when that is kStatusOfTheSignal.
int forcedExitStatus(int ofTheSignal);
// Runs every registered emergency hook, in the order they came.
void runEmergencyHooks();

} // namespace nqv::platform::interrupt
