#pragma once
// What the plan of a run (start/Plan.h) is made of: the clock's speed, the options that do nothing
// in a combination, the simulated set-ups' names, and the backend (simulated, tty, D2XX) or a
// station's places.
#include "drivers/Driver.h"
#include "link/Clock.h"
#include "link/DeviceBackend.h"
#include "link/PlaceBackend.h"
#include "sim/SimBus.h"
#include "start/Options.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nqv {

// The clock's speed: only a simulated machine may run faster than real time.
double clockSpeed(const ProgramOptions& options);

// Options that do nothing where they are given (`use`) or in this combination, one note each
// ("--trace has no effect with --station", "--sim-speed has no effect without --simulate").
std::vector<OptionNote> ignoredOptionNotes(const ProgramOptions& options, Use use);

// Whether --simulate=NAME names a simulated set-up of one machine ("" is the default one).
bool knownScenario(const std::string& name);
// The words for a name that is none, the same in every program.
std::string unknownScenarioText(const std::string& name);

struct ProgramBackend {
    std::unique_ptr<DeviceBackend> device;    // none: the driver cannot be used; `problem` says why
    sim::SimBus* simBus = nullptr;            // the same object as device, with --simulate
    std::string problem;                      //
    std::function<std::string()> openProblem; // why the machine, once found, did not open; may be empty
};

// The backend of one machine: the simulated bus for --simulate (its scenario is the caller's to
// apply), else the driver of --driver. The plan (start/Plan.h) makes it.
// `report` hears what the driver notices while it runs.
ProgramBackend makeProgramBackend(const ProgramOptions& options, Clock& clock, const ProblemReport& report);

struct ProgramPlaces {
    std::unique_ptr<PlaceSource> places; // none: `problem` says why
    std::string problem;
    // A simulated station's machines are all known from the start: the updates they will make.
    std::optional<int> simulatedUpdates;
};

// A station's machines: simulated ones for --simulate (a station set-up, or one place with the
// scenario's machine, their loaders expecting `supportSize` bytes), else the places of --driver.
ProgramPlaces makeProgramPlaces(const ProgramOptions& options, Clock& clock, std::size_t supportSize,
                                const ProblemReport& report);

} // namespace nqv
