#pragma once
// The console program's --station mode, from checked inputs to the exit status.
#include "terminal/Console.h"
#include "link/WorkingFields.h"
#include "start/Options.h"
#include "upload/UpdateInputs.h"

#include <functional>
#include <string>

namespace nqv::station {

using NoteSink = std::function<void(const std::string& text)>;

// Runs the station; `note` prints a line of the program's own ("nqv-upload: ...") on standard error.
int runStation(const ProgramOptions& options, Console& console, const WorkingFields& fields, UpdateInputs inputs,
               const NoteSink& note);

} // namespace nqv::station
