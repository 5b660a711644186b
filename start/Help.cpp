#include "start/Help.h"

#include "sim/Scenarios.h"
#include "start/Options.h"

namespace nqv {

namespace {

constexpr unsigned kWindow = kWindowOne | kWindowStation;

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The sections of each program's --help, from the options table's column of where each applies.
std::vector<std::string> consoleMachine() { return optionsOf(Section::Machine, kConsole); }
std::vector<std::string> consoleStation() { return optionsOf(Section::Station, kConsole); }
std::vector<std::string> consoleOther()
{
    return joined({optionsOf(Section::Simulation, kConsole), optionsOf(Section::About, kConsole)});
}
std::vector<std::string> windowMachine()
{
    return joined({optionsOf(Section::Simulation, kWindow), optionsOf(Section::Machine, kWindow)});
}
std::vector<std::string> windowStation() { return optionsOf(Section::Station, kWindow); }
std::vector<std::string> windowOther() { return optionsOf(Section::About, kWindow); }

} // namespace

const std::vector<std::string>& consoleOptionNames()
{
    static const std::vector<std::string> names = joined({consoleMachine(), consoleStation(), consoleOther()});
    return names;
}

const std::vector<std::string>& windowOptionNames()
{
    static const std::vector<std::string> names = joined({windowMachine(), windowStation(), windowOther()});
    return names;
}

std::string consoleUsage(const std::string& program)
{
    return "Usage: " + program + " [options] [-b] [support.bin] firmware.hex\n" + "       " + program +
        " --station [options] [-b] [support.bin] firmware.hex";
}

std::string consoleHelp(const std::string& program)
{
    return consoleUsage(program) +
        "\n\n"
        "Installs firmware into an NQV machine through its FTDI USB-serial converter (serial number NQV4).\n"
        "Waits for the machine, then runs the whole update: the reset into the loader, the support\n"
        "program (step 1), the firmware (step 2) and the machine's verdict. Messages go to standard error.\n"
        "\n"
        "Arguments (the same as for the window program):\n"
        "  -b, /b, -boot          boot mode 7: the machine already waits in its loader; no reset\n"
        "  support.bin            a support image file to send instead of the built-in one\n"
        "  firmware.hex           the firmware file to install (required)\n"
        "\n"
        "Options:\n" +
        optionHelp(consoleMachine()) +
        "\n"
        "Station (every attached machine at once, told apart by where it is plugged in):\n" +
        optionHelp(consoleStation()) + "\n" + optionHelp(consoleOther()) +
        "\n"
        "Exit status:\n"
        "  0    the machine accepted the firmware\n"
        "  1    the update failed after the machine was touched, or was interrupted\n"
        "  2    bad usage or a bad input file; the machine was not touched\n"
        "  3    no machine, or more than one, was found within the wait\n"
        "  4    every update succeeded, but a record could not be written to --log\n"
        "  130  interrupted (Ctrl-C) before the update began (143 for SIGTERM, 129 for SIGHUP)\n"
        "\n"
        "Scenarios for --simulate:\n" +
        sim::scenarioHelp() +
        "\n"
        "Simulated stations, with --station --simulate=SPEC:\n"
        "  station:K               K machines, plugged in one after the other\n"
        "  station:NAME,NAME,...   one machine per scenario above (ok = happy)\n";
}

std::string windowHelp(const std::string& program)
{
    return "Usage: " + program +
        " [OPTION]... [-b] [SUPPORT.bin] [FIRMWARE.hex]\n"
        "       " +
        program +
        " --station [OPTION]... [-b] [SUPPORT.bin] FIRMWARE.hex\n"
        "Installs firmware into an NQV machine through its FTDI USB-serial converter.\n"
        "\n"
        "  -b, /b              boot mode 7: the machine already waits in its loader\n"
        "  SUPPORT.bin         support image to send instead of the built-in one\n"
        "  FIRMWARE.hex        firmware to send; the update starts as soon as the machine is found\n"
        "\n" +
        optionHelp(windowMachine()) +
        "\n"
        "Station (every attached machine at once, a row each; also Options > Station...):\n" +
        optionHelp(windowStation()) + "\n" + optionHelp(windowOther()) +
        "\n"
        "Scenarios for --simulate:\n" +
        sim::scenarioHelp() +
        "\n"
        "Simulated stations, with --station --simulate=SPEC:\n"
        "  station:K               K machines, plugged in one after the other\n"
        "  station:NAME,NAME,...   one machine per scenario above (ok = happy)\n";
}

} // namespace nqv
