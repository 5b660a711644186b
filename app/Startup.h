#pragma once
// What the program entry works out before the window opens.
#include "app/TForm1.h"
#include "frontend/Startup.h"
#include "sim/SimBus.h"
#include "upload/CommandLine.h"

#include <cstdint>
#include <span>
#include <string>

namespace nqv {

// --simulate for the Qt window: the scenario on the bus, its loaders expecting the support image the
// update sends (frontend/Startup.h). False for an unknown name.
bool simulateScenario(TForm1& form, sim::SimBus& bus, const std::string& scenario,
                      std::span<const std::uint8_t> builtInSupport);

} // namespace nqv
