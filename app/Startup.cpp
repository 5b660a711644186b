#include "app/Startup.h"

#include "sim/Scenarios.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace nqv {

std::size_t supportImageSizeToSend(const std::string& binFileName, std::span<const std::uint8_t> builtIn)
{
    if (binFileName.empty())
        return builtIn.size() + ((!builtIn.empty() && builtIn.front() == 'A') ? 0 : 1);

    std::error_code ec;
    const auto size = std::filesystem::file_size(binFileName, ec);
    if (ec)
        return 1;
    std::ifstream in(binFileName, std::ios::binary);
    const int first = in.get();
    return static_cast<std::size_t>(size) + (first == 'A' ? 0 : 1);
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
        << "Scenarios for --simulate:\n";
    std::size_t width = 0;
    for (const auto& s : sim::scenarios())
        width = std::max(width, s.name.size());
    for (const auto& s : sim::scenarios())
        out << "  " << s.name << std::string(width - s.name.size() + 2, ' ') << s.description << '\n';
    return out.str();
}

} // namespace nqv
