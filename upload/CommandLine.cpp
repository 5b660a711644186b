#include "upload/CommandLine.h"

#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "upload/Shown.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace nqv {

namespace {

// Support images older than this were built for loaders that no longer exist (German notation:
// day.month.year hours:minutes:seconds, local time).
constexpr const char* kSupportAgeLimit = "12.08.2011 12:17:16";

// ---- the programs' own long options ----------------------------------------------------------------

bool parseDouble(std::string_view text, double& out)
{
    if (text.empty())
        return false;
    // strtod instead of from_chars: it is what people's shells and scripts produce ("2.5", "1e2").
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v))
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

// ---- file names ------------------------------------------------------------------------------------

// The part from the last dot on, unless a backslash or a colon follows that dot.
std::string_view extensionOf(std::string_view arg)
{
    const auto dot = arg.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    const std::string_view ext = arg.substr(dot);
    if (ext.find_first_of("\\:") != std::string_view::npos)
        return {};
    return ext;
}

bool nameExists(const std::string& path, bool& isDirectory)
{
    platform::PathInfo info;
    if (!platform::pathInfo(path, info))
        return false;
    isDirectory = info.directory;
    return true;
}

// A file exists for the command line only when it is not a folder.
bool fileExists(const std::string& path)
{
    bool dir = false;
    return nameExists(path, dir) && !dir;
}

// On Linux an absolute path starts with "/", the switch character of the command line. Such an
// argument is a path when it names something that exists, has a second "/", or ends in ".hex" or
// ".bin", so "/b" and "/B7" stay switches while "/bin", "/boot/fw.hex" and a missing "/fw.hex" do not
// switch boot mode 7 on (the last is reported as a missing file).
bool isSwitch(const std::string& arg)
{
    if (arg.empty())
        return false;
    if (arg[0] == '-')
        return true;
    if (arg[0] != '/')
        return false;
    bool dir = false;
    if (nameExists(arg, dir))
        return false;
    const std::string_view ext = extensionOf(arg);
    if (ext == ".hex" || ext == ".bin")
        return false;
    return arg.find('/', 1) == std::string::npos;
}

// A time as the packed local date and time of a DOS file stamp: date word (years since 1980, month,
// day) above the time word (hours, minutes, seconds / 2). Comparing two stamps compares local times at
// two-second resolution, seconds rounded down.
std::uint32_t dosStamp(std::time_t t)
{
    std::tm tm{};
    if (!platform::localTime(t, tm))
        return 0;
    const int year = tm.tm_year + 1900;
    if (year < 1980)
        return 0;
    if (year > 2107)
        return 0xFFFFFFFFu;
    const std::uint32_t date = std::uint32_t((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    const std::uint32_t time = std::uint32_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return date << 16 | time;
}

// The age limit, read in German notation as local time.
std::uint32_t supportAgeLimitStamp()
{
    std::tm tm{};
    int day = 0, month = 0, year = 0;
    std::sscanf(kSupportAgeLimit, "%d.%d.%d %d:%d:%d", &day, &month, &year, &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
    tm.tm_mday = day;
    tm.tm_mon = month - 1;
    tm.tm_year = year - 1900;
    tm.tm_isdst = -1;
    return dosStamp(std::mktime(&tm));
}

bool isTooOld(const std::string& path)
{
    platform::PathInfo info;
    // A file that vanished since it was found is left for the update to report when it opens it.
    if (!platform::pathInfo(path, info))
        return false;
    return dosStamp(info.modified) < supportAgeLimitStamp();
}

std::optional<Driver> driverNamed(std::string_view name)
{
    for (const Driver d : {Driver::Tty, Driver::D2xx})
        if (name == driverName(d))
            return d;
    return std::nullopt;
}

} // namespace

const char* driverName(Driver driver) { return driver == Driver::D2xx ? "d2xx" : "tty"; }

Driver defaultDriver()
{
    // Set by the build; the build checks that it is one of the names.
    static const Driver d = driverNamed(NQV_DEFAULT_DRIVER_NAME).value_or(Driver::Tty);
    return d;
}

bool driverAvailable(Driver driver) { return driver == Driver::D2xx || NQV_TTY_DRIVER; }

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
        const std::string inlineValue = hasValue ? a.substr(eq + 1) : std::string();

        // Options that take a value accept it after "=" or as the next argument.
        auto value = [&](std::string& out) -> bool {
            if (hasValue) {
                out = inlineValue;
                return true;
            }
            if (i + 1 < args.size()) {
                out = args[++i];
                return true;
            }
            o.errors.push_back("option " + shown(name) + " needs a value");
            return false;
        };
        auto noValue = [&]() -> bool {
            if (hasValue)
                o.errors.push_back("option " + shown(name) + " takes no value");
            return !hasValue;
        };

        if (name == "--simulate") {
            // The value is optional, so only "=" can carry it: a following argument is a file name.
            o.simulate = inlineValue;
        } else if (name == "--sim-speed") {
            std::string v;
            double f = 0;
            if (value(v)) {
                if (parseDouble(v, f) && f >= kSlowestSimSpeed && f <= kFastestSimSpeed)
                    o.simSpeed = f;
                else
                    o.errors.push_back("invalid speed factor for --sim-speed: " + shown(v) + " (from 0.01 to 1000)");
            }
        } else if (name == "--driver") {
            std::string v;
            if (value(v)) {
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
        } else if (name == "--port") {
            std::string v;
            if (value(v)) {
                if (v.empty())
                    o.errors.push_back("option --port needs a device path");
                else {
                    o.port = v;
                    o.ports.push_back(v);
                }
            }
        } else if (name == "--station") {
            if (noValue())
                o.station = true;
        } else if (name == "--json") {
            if (noValue())
                o.json = true;
        } else if (name == "--count") {
            std::string v;
            int n = 0;
            if (value(v)) {
                if (parseInt(v, n) && n >= 1)
                    o.count = n;
                else
                    o.errors.push_back("invalid number of updates for --count: '" + v + "'");
            }
        } else if (name == "--log") {
            std::string v;
            if (value(v)) {
                if (v.empty())
                    o.errors.push_back("option --log needs a file name");
                else
                    o.logFile = v;
            }
        } else if (name == "--wait") {
            std::string v;
            int s = 0;
            if (value(v)) {
                if (parseInt(v, s) && s >= 0)
                    o.waitSeconds = s;
                else
                    o.errors.push_back("invalid number of seconds for --wait: " + shown(v));
            }
        } else if (name == "--trace") {
            if (noValue())
                o.trace = true;
        } else if (name == "--help") {
            if (noValue())
                o.help = true;
        } else if (name == "--version") {
            if (noValue())
                o.version = true;
        } else {
            o.errors.push_back("unknown option " + shown(name));
        }
    }
    if (!o.station) {
        if (o.ports.size() > 1)
            o.errors.push_back("--port may be given more than once only with --station");
        if (o.count)
            o.errors.push_back("--count applies to --station only");
        if (o.logFile)
            o.errors.push_back("--log applies to --station only");
    }
    // A port names a tty; FTDI's library finds the machine by its serial number and has no use for
    // one. Refused rather than ignored: whoever gave it meant a particular device.
    if (o.port && o.driver == Driver::D2xx && !o.simulate)
        o.errors.push_back(
            driverAvailable(Driver::Tty)
                ? "--port applies to --driver=tty only; with d2xx the machine is found by its serial number"
                : "--port does not apply on Windows: FTDI's D2XX driver finds the machine by its serial number");
    return o;
}

std::string NamedFileProblem::headline() const
{
    switch (kind) {
    case HexMissing: return "Hex file do not exist: " + shown(file);
    case BinMissing: return "Binary file do not exist: " + shown(file);
    case BinTooOld: return ".Bin file is too old: " + shown(file);
    }
    return shown(file);
}

std::string NamedFileProblem::text() const
{
    return kind == BinTooOld ? headline() + "\rand will be ignored" : headline();
}

bool ParseCommandLine(const std::vector<std::string>& args, WorkingFields& fields,
                      const std::function<void(const std::string&)>& message, std::vector<NamedFileProblem>* problems)
{
    const auto report = [&](NamedFileProblem::Kind kind, const std::string& file) {
        const NamedFileProblem problem{kind, file};
        message(problem.text());
        if (problems)
            problems->push_back(problem);
    };

    if (args.empty())
        return false;

    fields.BinFileName.clear();
    fields.HexFileName.clear();
    bool result = false;

    for (const std::string& arg : args) {
        if (isSwitch(arg)) {
            // Only the letter after the switch character counts: -b, -boot and /B7 alike.
            if (arg.size() >= 2 && (arg[1] == 'B' || arg[1] == 'b'))
                fields.BootMode7 = true;
            result = true;
            continue;
        }

        const std::string_view ext = extensionOf(arg);
        if (ext == ".bin") {
            if (fileExists(arg))
                fields.BinFileName = arg;
            else
                report(NamedFileProblem::BinMissing, arg);
        }
        if (ext == ".hex") {
            if (fileExists(arg))
                fields.HexFileName = arg;
            else
                report(NamedFileProblem::HexMissing, arg);
        }
        if (!fields.BinFileName.empty() && isTooOld(fields.BinFileName)) {
            report(NamedFileProblem::BinTooOld, fields.BinFileName);
            fields.BinFileName.clear();
        }
        if (!fields.BinFileName.empty() || !fields.HexFileName.empty())
            result = true;
    }
    return result;
}

} // namespace nqv
