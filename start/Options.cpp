#include "start/Options.h"

#include "link/d2xx/D2xxBackend.h"
#include "link/d2xx/Location.h"
#include "upload/Shown.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace nqv {

namespace {

bool parseDouble(std::string_view text, double& out)
{
    if (text.empty())
        return false;
    // from_chars, not strtod: a number reads the same in every locale ("2.5" under a German one too,
    // where strtod wants "2,5" once a window toolkit has set the locale). "2.5", "1e2" and "+2" as
    // people's shells and scripts write them.
    if (text.front() == '+')
        text.remove_prefix(1);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool parseInt(std::string_view text, int& out)
{
    int v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        return false;
    out = v;
    return true;
}

void setSimSpeed(ProgramOptions& o, const std::string& v)
{
    double f = 0;
    if (parseDouble(v, f) && f >= kSlowestSimSpeed && f <= kFastestSimSpeed)
        o.simSpeed = f;
    else
        o.errors.push_back("invalid speed factor for --sim-speed: " + shown(v) + " (from 0.01 to 1000)");
}

void setDriver(ProgramOptions& o, const std::string& v)
{
    const auto d = driverNamed(v);
    if (d && driverAvailable(*d))
        o.driver = *d;
    else if (d)
        o.errors.push_back("--driver=" + v +
                           " does not exist on Windows: the machine is reached through "
                           "FTDI's D2XX driver only (--driver=d2xx, the default)");
    else
        o.errors.push_back("unknown driver " + shown(v) + " for --driver (one of: tty, d2xx)");
}

void setPort(ProgramOptions& o, const std::string& v)
{
    if (v.empty()) {
        o.errors.push_back("option --port needs a device path");
        return;
    }
    o.port = v;
    o.ports.push_back(v);
}

void setCount(ProgramOptions& o, const std::string& v)
{
    int n = 0;
    if (parseInt(v, n) && n >= 1)
        o.count = n;
    else
        o.errors.push_back("invalid number of updates for --count: '" + v + "'");
}

void setLog(ProgramOptions& o, const std::string& v)
{
    if (v.empty())
        o.errors.push_back("option --log needs a file name");
    else
        o.logFile = v;
}

void setWait(ProgramOptions& o, const std::string& v)
{
    int s = 0;
    if (parseInt(v, s) && s >= 0)
        o.waitSeconds = s;
    else
        o.errors.push_back("invalid number of seconds for --wait: " + shown(v));
}

std::string driverHelp()
{
    const std::string library = d2xx::d2xxLibraryFileName();
    if (!driverAvailable(Driver::Tty))
        return "FTDI's D2XX driver library (" + library + "), the only driver on Windows";
    const auto isDefault = [](Driver d) { return defaultDriver() == d ? ", the default" : ""; };
    return "how to reach the converter:\n"
           "  tty   the Linux kernel's ftdi_sio driver (/dev/ttyUSB*)" +
        std::string(isDefault(Driver::Tty)) + "\n  d2xx  FTDI's D2XX driver library (" + library + ")" +
        isDefault(Driver::D2xx);
}

std::string portHelp()
{
    if (!driverAvailable(Driver::Tty))
        return "with --station only: a converter's location id (0x142), once per machine;\nFTDI's driver finds "
               "one machine by its serial number";
    return "the serial device of the converter, instead of searching for it;\nwith d2xx only in a station: a "
           "converter's location id (0x142)";
}

std::vector<Option> makeTable()
{
    using O = ProgramOptions;
    const bool tty = driverAvailable(Driver::Tty);
    return {
        {"--wait", Option::Required, "--wait SECONDS", setWait, "how long to search for the machine (default 30)"},
        {"--driver", Option::Required, tty ? "--driver=tty|d2xx" : "--driver=d2xx", setDriver, driverHelp()},
        {"--port", Option::Required, "--port PATH", setPort, portHelp()},
        {"--trace", Option::None, "--trace", [](O& o, const std::string&) { o.trace = true; },
         "print every byte written and read, with baud rate and time stamp"},
        {"--json", Option::None, "--json", [](O& o, const std::string&) { o.json = true; },
         "write every event as a line of JSON to standard output (see README)"},
        {"--station", Option::None, "--station", [](O& o, const std::string&) { o.station = true; },
         "update each machine attached, and each one plugged in later, once;\nruns until Ctrl-C or --count; --port "
         "may be given once per machine"},
        {"--count", Option::Required, "--count N", setCount, "end after N finished updates"},
        {"--log", Option::Required, "--log FILE", setLog,
         "append one record (a line of JSON) per finished update to FILE\n(a regular file, not an input)"},
        {"--simulate", Option::Inline, "--simulate[=SCENARIO]", [](O& o, const std::string& v) { o.simulate = v; },
         "use a simulated machine instead of a real one (default: happy)"},
        {"--sim-speed", Option::Required, "--sim-speed=FACTOR", setSimSpeed,
         "run the simulated machine and every wait FACTOR times faster\n(from 0.01 to 1000)"},
        {"--list", Option::None, "--list", [](O& o, const std::string&) { o.list = true; },
         "list every attached FTDI converter: its place, serial number,\ndescription, chip and the reset rate it "
         "makes, whether it is the\nmachine and which program holds it, and exit; only the machine's\nconverter "
         "is opened (and closed again) to see whether it opens"},
        {"--help", Option::None, "--help", [](O& o, const std::string&) { o.help = true; }, "show this text and exit"},
        {"--version", Option::None, "--version", [](O& o, const std::string&) { o.version = true; },
         "show the version and exit"},
    };
}

const Option* optionNamed(std::string_view name)
{
    const auto& table = optionTable();
    const auto it = std::find_if(table.begin(), table.end(), [&](const Option& o) { return name == o.name; });
    return it == table.end() ? nullptr : &*it;
}

// Options that only make sense together, checked once every option is read.
void checkCombinations(ProgramOptions& o)
{
    if (!o.station) {
        if (o.ports.size() > 1)
            o.errors.push_back("--port may be given more than once only with --station");
        if (o.count)
            o.errors.push_back("--count applies to --station only");
    }
    // A port names a tty; FTDI's library finds one machine by its serial number and has no use for
    // one. Refused rather than ignored: whoever gave it meant a particular device. A station through
    // FTDI's library tells its machines apart by location id, and --port may name those.
    if (o.port && o.driver == Driver::D2xx && !o.simulate && !o.station)
        o.errors.push_back(
            driverAvailable(Driver::Tty)
                ? "--port applies to --driver=tty only; with d2xx the machine is found by its serial number"
                : "--port does not apply on Windows: FTDI's D2XX driver finds the machine by its serial number");
    if (o.station && o.driver == Driver::D2xx && !o.simulate)
        for (const std::string& p : o.ports)
            if (!d2xx::parseLocationText(p))
                o.errors.push_back("--port " + shown(p) +
                                   " is not a location id such as 0x142: with --driver=d2xx a station's --port "
                                   "names a converter by FTDI's location id");
}

} // namespace

const std::vector<Option>& optionTable()
{
    static const std::vector<Option> table = makeTable();
    return table;
}

ProgramOptions parseProgramOptions(const std::vector<std::string>& args)
{
    ProgramOptions o;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            o.rest.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        const auto eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const bool hasValue = eq != std::string::npos;
        std::string value = hasValue ? a.substr(eq + 1) : std::string();
        const Option* option = optionNamed(name);
        if (!option) {
            o.errors.push_back("unknown option " + shown(name));
            continue;
        }
        if (option->value == Option::None && hasValue) {
            o.errors.push_back("option " + shown(name) + " takes no value");
            continue;
        }
        if (option->value == Option::Required && !hasValue) {
            // The value may also be the next argument.
            if (i + 1 >= args.size()) {
                o.errors.push_back("option " + shown(name) + " needs a value");
                continue;
            }
            value = args[++i];
        }
        option->set(o, value);
    }
    checkCombinations(o);
    return o;
}

std::string optionHelp(const std::vector<std::string>& names)
{
    constexpr std::size_t kColumn = 22; // the help starts 25 characters in
    std::string out;
    for (const std::string& name : names) {
        const Option* option = optionNamed(name);
        if (!option)
            continue;
        std::string shownAs = option->shown;
        shownAs.resize(std::max(kColumn, shownAs.size()), ' ');
        out += "  " + shownAs + " ";
        std::string_view help = option->help;
        for (bool first = true;; first = false) {
            const auto nl = help.find('\n');
            out += (first ? "" : std::string(kColumn + 3, ' ')) + std::string(help.substr(0, nl)) + "\n";
            if (nl == std::string_view::npos)
                break;
            help.remove_prefix(nl + 1);
        }
    }
    return out;
}

} // namespace nqv
