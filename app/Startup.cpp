#include "app/Startup.h"

#include "sim/Scenarios.h"
#include "upload/FileBytes.h"
#include "upload/LoaderSteps.h"

#include <sstream>
#include <vector>

namespace nqv {

std::size_t supportImageSizeToSend(const std::string& binFileName, std::span<const std::uint8_t> builtIn)
{
    if (binFileName.empty())
        return stagedSupportSize(builtIn);
    std::vector<std::uint8_t> file;
    std::string why;
    readWholeFile(binFileName, file, why); // unreadable counts as empty: the update refuses it anyway
    return stagedSupportSize(file);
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
        << "  --port PATH            use the converter at this tty (e.g. /dev/ttyUSB0)\n"
        << "  --help                 show this help and exit\n"
        << "  --version              show the version and exit\n"
        << "\n"
        << "Scenarios for --simulate:\n"
        << sim::scenarioHelp();
    return out.str();
}

} // namespace nqv
