#pragma once
// Named set-ups of the simulated bus, for "--simulate=NAME" in both programs.
#include "sim/SimBus.h"

#include <optional>
#include <string>
#include <vector>

namespace nqv::sim {

struct Scenario {
    std::string name;
    std::string description; // one line for --help
};

const std::vector<Scenario>& scenarios();

// Attaches the scenario's devices to the bus; false for an unknown name. "" means "happy".
// supportImageSize: bytes (with the leading "A") the loader is to expect in step 1.
bool applyScenario(const std::string& name, SimBus& bus, std::size_t supportImageSize);

} // namespace nqv::sim
