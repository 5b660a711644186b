#pragma once
// What a window program's entry works out before its window opens, the same for both windows.
#include "drivers/MakeBackend.h"
#include "link/Clock.h"
#include "link/DeviceBackend.h"
#include "sim/SimBus.h"
#include "start/Options.h"
#include "upload/UploadSequence.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace nqv {

// Whether --simulate=NAME names a simulated set-up ("" is the default one).
bool knownScenario(const std::string& name);

// --simulate: puts the scenario's devices on the bus, their loaders expecting the support image the
// update will send, which is known once the update has checked its inputs. False for an unknown name.
bool simulateScenario(UploadSequence& upload, sim::SimBus& bus, const std::string& scenario,
                      std::span<const std::uint8_t> builtInSupport);

struct WindowBackend {
    std::unique_ptr<DeviceBackend> device;
    sim::SimBus* simBus = nullptr; // the same object as device, with --simulate
    std::string problem;           // why there is no device
};

// The one place the window's driver is chosen: the simulated bus for --simulate (its scenario is
// applied once the command line is read), else the driver of --driver. No device means the driver
// cannot be used; `problem` says why. `report` hears what the driver notices while it runs.
WindowBackend makeWindowBackend(const ProgramOptions& options, Clock& clock, const ProblemReport& report);

} // namespace nqv
