#pragma once
// The console program's main loop: the window's once-a-second timer, without a window.
#include "session/HeadlessFrontEnd.h"
#include "link/Clock.h"
#include "link/LinkControl.h"
#include "link/Wait.h"
#include "upload/UploadSequence.h"

#include <functional>
#include <optional>

namespace nqv {

// As the window's timer: a tick a second runs discovery, and the tick that finds the machine runs the
// update for the named file from inside discovery, so device errors stay silent throughout. Between
// ticks nothing is expected from the device, so the wait sleeps (idle slices) until the next one.
// `beforeUpdate` runs just before the update starts. Ends with the update's result, or without one when
// `waitSeconds` are over or interrupted() holds.
std::optional<UploadResult> waitForMachineAndUpdate(LinkControl& link, UploadSequence& sequence,
                                                    HeadlessFrontEnd& frontEnd, Waiter& waiter, Clock& clock,
                                                    int waitSeconds, const std::function<bool()>& interrupted,
                                                    const std::function<void()>& beforeUpdate = {});

} // namespace nqv
