#include "start/Options.h"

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
    const DriverSpec* d = driverNamed(v);
    if (d && d->available) {
        o.driver = d->driver;
    } else if (d) {
        o.errors.push_back("--driver=" + v + " " + d->missing);
    } else {
        std::string names;
        for (const DriverSpec& spec : driverTable())
            names += (names.empty() ? "" : ", ") + std::string(spec.name);
        o.errors.push_back("unknown driver " + shown(v) + " for --driver (one of: " + names + ")");
    }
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

std::vector<const DriverSpec*> availableDrivers()
{
    std::vector<const DriverSpec*> drivers;
    for (const DriverSpec& d : driverTable())
        if (d.available)
            drivers.push_back(&d);
    return drivers;
}

std::string driverHelp()
{
    const std::vector<const DriverSpec*> drivers = availableDrivers();
    if (drivers.size() == 1)
        return drivers[0]->reaches + ", the only driver on Windows";
    std::string help = "how to reach the converter:";
    for (const DriverSpec* d : drivers) {
        std::string name = d->name;
        name.resize(std::max<std::size_t>(name.size(), 4), ' ');
        help += "\n  " + name + "  " + d->reaches + (defaultDriver() == d->driver ? ", the default" : "");
    }
    return help;
}

std::string portHelp()
{
    const DriverSpec& d2xx = driverSpec(Driver::D2xx);
    if (!driverAvailable(Driver::Tty))
        return "with --station only: a converter's location id (0x142), once per machine;\nFTDI's driver finds "
               "one machine by its serial number";
    return driverSpec(Driver::Tty).portHelp + ";\nwith " + d2xx.name + " only " + d2xx.portHelp;
}

std::vector<Option> makeTable()
{
    using O = ProgramOptions;
    const bool tty = driverAvailable(Driver::Tty);
    return {
        {"--wait", Option::Required, "--wait SECONDS", setWait, "how long to search for the machine (default 30)",
         kConsoleOne, Section::Machine},
        {"--driver", Option::Required, tty ? "--driver=tty|d2xx" : "--driver=d2xx", setDriver, driverHelp(),
         kEverywhere, Section::Machine},
        {"--port", Option::Required, "--port PATH", setPort, portHelp(), kEverywhere, Section::Machine},
        {"--trace", Option::None, "--trace", [](O& o, const std::string&) { o.trace = true; },
         "print every byte written and read, with baud rate and time stamp", kConsoleOne, Section::Machine},
        {"--json", Option::None, "--json", [](O& o, const std::string&) { o.json = true; },
         "write every event as a line of JSON to standard output (see README)", kConsole, Section::Machine},
        {"--list", Option::None, "--list", [](O& o, const std::string&) { o.list = true; },
         "list every attached FTDI converter: its place, serial number,\ndescription, chip and the reset rate it "
         "makes, whether it is the\nmachine and which program holds it, and exit; only the machine's\nconverter "
         "is opened (and closed again) to see whether it opens",
         kConsole, Section::Machine, "--list has no effect in the window; nqv-upload --list lists the converters"},
        {"--station", Option::None, "--station", [](O& o, const std::string&) { o.station = true; },
         "update each machine attached, and each one plugged in later, once;\nruns until Ctrl-C or --count; --port "
         "may be given once per machine",
         kEverywhere, Section::Station},
        {"--count", Option::Required, "--count N", setCount, "end after N finished updates", kStations,
         Section::Station},
        {"--log", Option::Required, "--log FILE", setLog,
         "append one record (a line of JSON) per finished update to FILE\n(a regular file, not an input)",
         kConsole | kWindowStation, Section::Station,
         "--log records only a station's updates here (--station, or Options > Station...)"},
        {"--simulate", Option::Inline, "--simulate[=SCENARIO]", [](O& o, const std::string& v) { o.simulate = v; },
         "use a simulated machine instead of a real one (default: happy)", kEverywhere, Section::Simulation},
        {"--sim-speed", Option::Required, "--sim-speed=FACTOR", setSimSpeed,
         "run the simulated machine and every wait FACTOR times faster\n(from 0.01 to 1000)", kEverywhere,
         Section::Simulation},
        {"--help", Option::None, "--help", [](O& o, const std::string&) { o.help = true; }, "show this text and exit",
         kEverywhere, Section::About},
        {"--version", Option::None, "--version", [](O& o, const std::string&) { o.version = true; },
         "show the version and exit", kEverywhere, Section::About},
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
    const DriverSpec& driver = driverSpec(o.driver);
    if (o.port && !driver.noOnePort.empty() && !o.simulate && !o.station)
        o.errors.push_back(driver.noOnePort);
    if (o.station && driver.stationPlace && !o.simulate) {
        for (const std::string& p : o.ports) {
            std::string why;
            if (!driver.stationPlace(p, why))
                o.errors.push_back("--port " + shown(p) + " " + why);
        }
    }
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
        o.given.push_back(option->name);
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

std::vector<std::string> optionsOf(Section section, unsigned uses)
{
    std::vector<std::string> names;
    for (const Option& o : optionTable())
        if (o.section == section && (o.appliesTo & uses) != 0)
            names.push_back(o.name);
    return names;
}

std::vector<std::string> notApplyingNotes(const ProgramOptions& options, Use use)
{
    const char* where = use == kConsoleStation || use == kWindowStation ? "with --station"
        : use == kWindowOne                                             ? "in the window"
                                                                        : "without --station";
    std::vector<std::string> notes;
    for (const Option& o : optionTable()) {
        if ((o.appliesTo & use) != 0 ||
            std::find(options.given.begin(), options.given.end(), o.name) == options.given.end())
            continue;
        notes.push_back(o.elsewhere ? std::string(o.elsewhere) : std::string(o.name) + " has no effect " + where);
    }
    return notes;
}

} // namespace nqv
