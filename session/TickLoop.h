#pragma once
// The search loop of every program without a window timer (the console program, each update of a
// station): the window's once-a-second timer, without a window.
#include "link/Clock.h"
#include "session/HeadlessFrontEnd.h"
#include "session/UpdateRig.h"
#include "upload/UploadSequence.h"

#include <functional>
#include <optional>

namespace nqv {

// As the window's timer: a tick a second runs discovery, and the tick that finds the machine runs the
// update (UpdateRig::runUpdate) from inside discovery, so device errors stay silent throughout.
// Between ticks nothing is expected from the device, so the wait sleeps (idle slices) until the next
// one. `beforeUpdate` runs just before the update starts. Ends with the update's result, or without
// one when `limit` has passed since the start or stop() holds.
std::optional<UploadResult> runTicks(UpdateRig& rig, HeadlessFrontEnd& frontEnd, Duration limit,
                                     const std::function<bool()>& stop, const std::function<void()>& beforeUpdate = {});

} // namespace nqv
