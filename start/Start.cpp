#include "start/Start.h"

#include "sim/Scenarios.h"
#include "upload/SupportImage.h"
#include "upload/UpdateInputs.h"

#include <algorithm>

namespace nqv {

bool knownScenario(const std::string& name)
{
    if (name.empty())
        return true;
    const auto& all = sim::scenarios();
    return std::any_of(all.begin(), all.end(), [&](const sim::Scenario& s) { return s.name == name; });
}

bool simulateScenario(UploadSequence& upload, sim::SimBus& bus, const std::string& scenario,
                      std::span<const std::uint8_t> builtInSupport)
{
    if (!sim::applyScenario(scenario, bus, stagedSupportImage(builtInSupport).size()))
        return false;
    upload.setInputsCheckedHook([&bus](const UpdateInputs& inputs) { bus.expectSupportImage(inputs.support.size()); });
    return true;
}

WindowBackend makeWindowBackend(const ProgramOptions& options, Clock& clock, const ProblemReport& report)
{
    WindowBackend backend;
    if (options.simulate) {
        auto bus = std::make_unique<sim::SimBus>(clock);
        backend.simBus = bus.get();
        backend.device = std::move(bus);
        return backend;
    }
    RealBackend made = makeRealBackend(options, clock, report);
    backend.device = std::move(made.backend);
    backend.problem = std::move(made.problem);
    return backend;
}

} // namespace nqv
