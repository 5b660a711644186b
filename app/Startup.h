#pragma once
// What the program entry works out before the window opens.
#include "app/TForm1.h"
#include "sim/SimBus.h"
#include "upload/CommandLine.h"

#include <cstdint>
#include <span>
#include <string>

namespace nqv {

// --simulate: puts the scenario's devices on the bus, their loaders expecting the support image the
// update will send, which is known once the update has checked its inputs. False for an unknown name.
bool simulateScenario(TForm1& form, sim::SimBus& bus, const std::string& scenario,
                      std::span<const std::uint8_t> builtInSupport);

// The usage of the window program, with the list of simulated set-ups.
std::string usageText(const std::string& program);

} // namespace nqv
