/*
 * Start-up helpers for the window program. They check a --simulate scenario name, tie a simulated
 * bus to an update's inputs, build the help text, and choose the device backend, simulated or
 * real, from the parsed options.
 */
#include "frontend/Startup.h"

#include "sim/Scenarios.h"
#include "upload/SupportImage.h"
#include "upload/UpdateInputs.h"

#include <algorithm>
#include <sstream>

namespace nqv {

bool knownScenario(const std::string& name)
{
    // An empty name is accepted without looking it up.
    if (name.empty())
        return true;
    const auto& all = sim::scenarios();
    return std::any_of(all.begin(), all.end(), [&](const sim::Scenario& s) { return s.name == name; });
}

bool simulateScenario(UploadSequence& upload, sim::SimBus& bus, const std::string& scenario,
                      std::span<const std::uint8_t> builtInSupport)
{
    // The scenario is set up with the size of the built-in support image as staged; a scenario
    // that cannot be applied returns false.
    if (!sim::applyScenario(scenario, bus, stagedSupportImage(builtInSupport).size()))
        return false;
    // Once the update has checked its inputs, the bus learns the size of the support image really
    // sent, which differs when SUPPORT.bin was given. The hook holds `bus` by reference, so the
    // bus must outlive any update that runs this hook.
    upload.setInputsCheckedHook([&bus](const UpdateInputs& inputs) { bus.expectSupportImage(inputs.support.size()); });
    return true;
}

std::string usageText(const std::string& program)
{
    std::ostringstream out;
    out << "Usage: " << program << " [OPTION]... [-b] [SUPPORT.bin] [FIRMWARE.hex]\n"
        << "Installs firmware into an NQV machine through its FTDI USB-serial converter.\n"
        << "\n"
        << "  -b, /b              boot mode 7: the machine already waits in its loader\n"
        << "  SUPPORT.bin         support image to send instead of the built-in one\n"
        << "  FIRMWARE.hex        firmware to send; the update starts as soon as the machine is found\n"
        << "\n"
        << "  --simulate[=SCENARIO]  use a simulated machine instead of the USB bus\n"
        << "  --sim-speed=FACTOR     run the simulated machine and every wait FACTOR times faster\n"
        << driverOptionsHelp() << "  --help                 show this help and exit\n"
        << "  --version              show the version and exit\n"
        << "\n"
        << "Scenarios for --simulate:\n"
        << sim::scenarioHelp();
    return out.str();
}

WindowBackend makeWindowBackend(const ProgramOptions& options, Clock& clock, const ProblemReport& report)
{
    WindowBackend backend;
    // When simulating, backend.device owns the bus, and simBus is a plain pointer to that same
    // bus; no problem is reported.
    if (options.simulate) {
        auto bus = std::make_unique<sim::SimBus>(clock);
        backend.simBus = bus.get();
        backend.device = std::move(bus);
        return backend;
    }
    // For a real bus, the device and any problem found while opening it come from makeRealBackend.
    RealBackend made = makeRealBackend(options, clock, report);
    backend.device = std::move(made.backend);
    backend.problem = std::move(made.problem);
    return backend;
}

} // namespace nqv
