/*
 * Hands the window's upload sequence to the frontend's simulateScenario and returns its answer.
 */
#include "app/Startup.h"

namespace nqv {

bool simulateScenario(TForm1& form, sim::SimBus& bus, const std::string& scenario,
                      std::span<const std::uint8_t> builtInSupport)
{
    return simulateScenario(form.uploadSequence(), bus, scenario, builtInSupport);
}

} // namespace nqv
