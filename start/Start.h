#pragma once
// A program's start, the same for all four entries (the console program, the station, the Qt and
// the Win32 window): the clock's speed, the backend (simulated, tty, D2XX, a station's places) and
// the words of what the options have to say before anything runs.
#include "drivers/MakeBackend.h"
#include "link/Clock.h"
#include "link/DeviceBackend.h"
#include "link/PlaceBackend.h"
#include "sim/SimBus.h"
#include "start/Options.h"
#include "upload/UploadSequence.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nqv {

// The clock's speed: only a simulated machine may run faster than real time.
double clockSpeed(const ProgramOptions& options);

// Options that do nothing in this combination, one note each ("--sim-speed has no effect without
// --simulate").
std::vector<std::string> ignoredOptionNotes(const ProgramOptions& options);

// Whether --simulate=NAME names a simulated set-up of one machine ("" is the default one).
bool knownScenario(const std::string& name);
// The words for a name that is none, the same in every program.
std::string unknownScenarioText(const std::string& name);

// --simulate: puts the scenario's devices on the bus, their loaders expecting the support image the
// update will send, which is known once the update has checked its inputs. False for an unknown name.
bool simulateScenario(UploadSequence& upload, sim::SimBus& bus, const std::string& scenario,
                      std::span<const std::uint8_t> builtInSupport);

struct ProgramBackend {
    std::unique_ptr<DeviceBackend> device;    // none: the driver cannot be used; `problem` says why
    sim::SimBus* simBus = nullptr;            // the same object as device, with --simulate
    std::string problem;                      //
    std::function<std::string()> openProblem; // why the machine, once found, did not open; may be empty
};

// The one place the backend of one machine is chosen: the simulated bus for --simulate (its scenario
// is the caller's to apply, simulateScenario or sim::applyScenario), else the driver of --driver.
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

// A window program's first look at its options, before it has a window: --help and --version are
// answered, and an unknown scenario or a mistyped option ends the start with 2 (exitStatus); the
// options' errors and notes are lines for standard error, each "program: text", which the window
// programs also show in a box when the start ends on them.
struct WindowStart {
    std::optional<int> exitStatus;
    std::string output; // for standard output
    std::vector<std::string> problems;
};
WindowStart windowStart(const std::string& program, const ProgramOptions& options);

} // namespace nqv
