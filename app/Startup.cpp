#include "app/Startup.h"

#include "drivers/MakeBackend.h"
#include "sim/Scenarios.h"
#include "upload/UpdateInputs.h"

#include <sstream>

namespace nqv {

bool simulateScenario(TForm1& form, sim::SimBus& bus, const std::string& scenario,
                      std::span<const std::uint8_t> builtInSupport)
{
    if (!sim::applyScenario(scenario, bus, stagedSupportImage(builtInSupport).size()))
        return false;
    form.uploadSequence().setInputsCheckedHook(
        [&bus](const UpdateInputs& inputs) { bus.expectSupportImage(inputs.support.size()); });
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
        << driverOptionsHelp()
        << "  --help                 show this help and exit\n"
        << "  --version              show the version and exit\n"
        << "\n"
        << "Scenarios for --simulate:\n"
        << sim::scenarioHelp();
    return out.str();
}

} // namespace nqv
