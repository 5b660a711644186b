#pragma once
// nqv-upload without --station: the search for the one machine, its update and the exit status.
#include "start/Plan.h"
#include "terminal/Console.h"

#include <memory>

namespace nqv::cli {

// Runs the update of `plan` (RunPlan::Kind::Update); its status.
int runOneMachine(std::unique_ptr<RunPlan> plan, Console& console);

} // namespace nqv::cli
