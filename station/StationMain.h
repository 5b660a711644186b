#pragma once
// The console program's --station mode, from a checked plan to the exit status.
#include "start/Plan.h"
#include "terminal/Console.h"

#include <memory>

namespace nqv::station {

// Runs the station of `plan` (RunPlan::Kind::Station), drawing it on standard error.
int runStation(std::unique_ptr<RunPlan> plan, Console& console);

} // namespace nqv::station
