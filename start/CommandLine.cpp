#include "start/CommandLine.h"

#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "start/Options.h"
#include "upload/Shown.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace nqv {

namespace {

// -b followed by a number: the baud rate flag of other flashing tools, here boot mode 7 and a stray
// number.
constexpr const char* kBaudRateWords = "-b is boot mode 7 here, not a baud rate: the program sets the machine's rates "
                                       "itself";

// Support images older than this were built for loaders that no longer exist (German notation:
// day.month.year hours:minutes:seconds, local time).
constexpr const char* kSupportAgeLimit = "12.08.2011 12:17:16";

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

} // namespace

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

FormArguments readFormArguments(const std::vector<std::string>& args)
{
    FormArguments read;
    read.understood = ParseCommandLine(
        args, read.fields, [&read](const std::string& text) { read.messages.push_back(text); }, &read.problems);
    return read;
}

namespace {

bool isBootSwitch(const std::string& arg)
{
    std::string rest = arg.substr(1);
    for (char& c : rest)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return rest == "b" || rest == "boot" || rest == "b7";
}

bool isNumber(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Why the console program does not take a switch other than the boot switch.
std::string unknownSwitch(const std::string& arg)
{
    const bool boot = arg.size() >= 2 && (arg[1] == 'B' || arg[1] == 'b');
    if (boot && isNumber(std::string_view(arg).substr(2)))
        return kBaudRateWords;
    if (boot)
        return "unknown switch (boot mode 7 is -b, which the window takes by its second letter only)";
    std::string nearest = nearestOption(arg);
    // "-p/dev/ttyUSB0", "-vv": a short form with more after it.
    const Option* shortForm = nearest.empty() && arg[0] == '-' ? optionWithShortForm(arg.substr(0, 2)) : nullptr;
    if (shortForm)
        nearest = arg.substr(0, 2) + (shortForm->value == Option::Required ? " " + arg.substr(2) : std::string());
    return "unknown switch" + (nearest.empty() ? std::string(" (see --help)") : " (did you mean " + nearest + "?)");
}

// Why the console program does not take an argument that names neither a firmware nor a support image.
std::string strayArgument(const std::string& arg)
{
    const std::string_view ext = extensionOf(arg);
    std::string lower(ext);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == ".hex" || lower == ".bin")
        return "not taken: the extensions are known in lower case only (\".hex\", \".bin\")";
    if (arg.starts_with("/dev/") || (arg.size() >= 4 && arg.compare(0, 3, "COM") == 0 && isNumber(arg.substr(3))))
        return "not a file to send; a port is named with --port (-p)";
    return "neither a firmware file (\".hex\") nor a support image (\".bin\")";
}

} // namespace

std::vector<RefusedArgument> refusedArguments(const std::vector<std::string>& args)
{
    std::vector<RefusedArgument> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (isSwitch(arg)) {
            if (!isBootSwitch(arg))
                out.push_back({arg, unknownSwitch(arg)});
            else if (i + 1 < args.size() && isNumber(args[i + 1]))
                out.push_back({arg + " " + args[++i], kBaudRateWords});
            continue;
        }
        const std::string_view ext = extensionOf(arg);
        if (ext != ".hex" && ext != ".bin")
            out.push_back({arg, strayArgument(arg)});
    }
    return out;
}

} // namespace nqv
