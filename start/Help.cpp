/*
 * Builds the usage lines and --help texts of the console and window programs, and the flat list of
 * option names each program takes. Each help section is a slice of the options table from
 * optionsOf, chosen by section and by the program's flag bits. The name lists join the same
 * sections in the order the help prints them, so a name's place in the list follows its place in
 * the help. Both help texts end with the same scenario list, whose descriptions line up in one
 * column.
 */
#include "start/Help.h"

#include "sim/Scenarios.h"
#include "start/Options.h"

#include <algorithm>

namespace nqv {

namespace {

// Both window flag bits together, so the window's sections are asked for with either kind of
// window in the mask.
constexpr unsigned kWindow = kWindowOne | kWindowStation;

// Concatenates the lists in the order given and keeps duplicates, so a name in two parts appears
// twice.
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
    // The console's last block puts the simulation options before the About options.
    return joined({optionsOf(Section::Simulation, kConsole), optionsOf(Section::About, kConsole)});
}
std::vector<std::string> windowMachine()
{
    // The window instead lists simulation options first, ahead of its machine options.
    return joined({optionsOf(Section::Simulation, kWindow), optionsOf(Section::Machine, kWindow)});
}
std::vector<std::string> windowStation() { return optionsOf(Section::Station, kWindow); }
std::vector<std::string> windowOther() { return optionsOf(Section::About, kWindow); }

} // namespace

const std::vector<std::string>& consoleOptionNames()
{
    // Built on the first call and kept in a function-local static, then returned by reference, so
    // the reference stays valid for the rest of the program.
    static const std::vector<std::string> names = joined({consoleMachine(), consoleStation(), consoleOther()});
    return names;
}

const std::vector<std::string>& windowOptionNames()
{
    // Joined in the same order as windowHelp prints its sections: machine, station, then other.
    static const std::vector<std::string> names = joined({windowMachine(), windowStation(), windowOther()});
    return names;
}

std::string consoleUsage(const std::string& program)
{
    // The second and third lines are indented by seven spaces, the length of "Usage: ", so each
    // program name sits under the first one.
    return "Usage: " + program + " [options] [-b] [support.bin] firmware.hex\n" + "       " + program +
        " --station [options] [-b] [support.bin] firmware.hex\n" + "       " + program + " --list";
}

namespace {

// The column where the descriptions of arguments and station specs begin; helpEntry pads each term
// to this width.
constexpr std::size_t kArgumentColumn = 25;

// The simulated set-ups, a line each (wrapped), their descriptions in one column.
std::string scenarioHelp()
{
    // The longest scenario name sets the column. With a longest name of 9 characters, every
    // description starts at column 13.
    std::size_t width = 0;
    for (const auto& s : sim::scenarios())
        width = std::max(width, s.name.size());
    std::string text;
    for (const auto& s : sim::scenarios())
        text += helpEntry(s.name, s.description, width + 4);
    // The two station specs use the fixed argument column instead of the scenario column;
    // "station:NAME,NAME,..." is 21 characters, so it still fits within 25.
    return text +
        "\n"
        "Simulated stations, with --station --simulate=SPEC:\n" +
        helpEntry("station:K", "K machines, plugged in one after the other", kArgumentColumn) +
        helpEntry("station:NAME,NAME,...", "one machine per scenario above (ok = happy)", kArgumentColumn);
}

} // namespace

std::string consoleHelp(const std::string& program)
{
    const auto entry = [](const std::string& term, const std::string& text) {
        return helpEntry(term, text, kArgumentColumn);
    };
    // Exit-status terms are padded to column 7, wide enough for "130". The option sections appear
    // in the same order that consoleOptionNames joins them.
    return consoleUsage(program) +
        "\n\n"
        "Installs firmware into an NQV machine through its FTDI USB-serial converter\n"
        "(serial number NQV4). Waits for the machine, then runs the whole update: the\n"
        "reset into the loader, the support program (step 1), the firmware (step 2) and\n"
        "the machine's verdict. Messages go to standard error. An argument it does not\n"
        "understand ends it with status 2 before a machine is touched.\n"
        "\n"
        "Arguments:\n" +
        entry("-b, /b, -boot",
              "boot mode 7: the machine already waits in its loader; no reset (not a baud rate: "
              "the program sets the machine's rates itself)") +
        entry("support.bin", "a support image file to send instead of the built-in one") +
        entry("firmware.hex",
              "the firmware file to install (required), in Intel HEX; it is checked before the "
              "machine is touched and sent as it is") +
        "\n"
        "Options:\n" +
        optionHelp(consoleMachine(), ShortForms::Console) +
        "\n"
        "Station (every attached machine at once, told apart by where it is plugged in):\n" +
        optionHelp(consoleStation(), ShortForms::Console) + "\n" + optionHelp(consoleOther(), ShortForms::Console) +
        "\n"
        "Exit status:\n" +
        helpEntry("0", "the machine accepted the firmware", 7) +
        helpEntry("1", "the update failed after the machine was touched, or was interrupted", 7) +
        helpEntry("2", "bad usage or a bad input file; the machine was not touched", 7) +
        helpEntry("3", "no machine, or more than one, was found within the wait", 7) +
        helpEntry("4",
                  "the update (with --station: every update) succeeded, but a record could not be "
                  "written to --log",
                  7) +
        helpEntry("130", "interrupted (Ctrl-C) before the update began (143 for SIGTERM, 129 for SIGHUP)", 7) +
        "\n"
        "Scenarios for --simulate:\n" +
        scenarioHelp();
}

std::string windowHelp(const std::string& program)
{
    const auto entry = [](const std::string& term, const std::string& text) {
        return helpEntry(term, text, kArgumentColumn);
    };
    // optionHelp is called here without a ShortForms argument, unlike the console help, which
    // passes ShortForms::Console.
    return "Usage: " + program +
        " [OPTION]... [-b] [SUPPORT.bin] [FIRMWARE.hex]\n"
        "       " +
        program +
        " --station [OPTION]... [-b] [SUPPORT.bin] FIRMWARE.hex\n"
        "Installs firmware into an NQV machine through its FTDI USB-serial converter.\n"
        "\n" +
        entry("-b, /b", "boot mode 7: the machine already waits in its loader") +
        entry("SUPPORT.bin", "support image to send instead of the built-in one") +
        entry("FIRMWARE.hex", "firmware to send (Intel HEX); the update starts as soon as the machine is found") +
        "Other arguments are taken without effect, as the machine's original form took\n"
        "them.\n"
        "\n" +
        optionHelp(windowMachine()) +
        "\n"
        "Station (every attached machine at once, a row each; also Options > Station...):\n" +
        optionHelp(windowStation()) + "\n" + optionHelp(windowOther()) +
        "\n"
        "Scenarios for --simulate:\n" +
        scenarioHelp();
}

} // namespace nqv
