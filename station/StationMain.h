#pragma once
// The console program's --station mode, from checked inputs to the exit status.
#include "terminal/Console.h"
#include "link/WorkingFields.h"
#include "start/Options.h"
#include "outputs/UpdateLog.h"
#include "upload/UpdateInputs.h"

#include <functional>
#include <string>

namespace nqv::station {

using NoteSink = std::function<void(const std::string& text)>;

// The firmware file and support image as every --log record names them (the station's and the one
// machine's alike) and the station window shows them: name, size, SHA-256.
LogInputs logInputs(const WorkingFields& fields, const UpdateInputs& inputs);

// Runs the station; `note` prints a line of the program's own ("nqv-upload: ...") on standard error.
int runStation(const ProgramOptions& options, Console& console, const WorkingFields& fields, UpdateInputs inputs,
               const NoteSink& note);

} // namespace nqv::station
