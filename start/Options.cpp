/*
 * Builds one table of the programs' "--" options and reads arguments against it. Each "--"
 * argument, or a listed short form in the console program, is matched to an entry whose setter
 * fills ProgramOptions or adds an error text; every other argument goes to rest, in order.
 * Combinations are checked only after all arguments are read. An unknown name gets a suggestion
 * from nearestOption. The same table feeds --help, which is wrapped to kHelpWidth under a fixed
 * column, and the notes for options given where their appliesTo bits exclude the use.
 */
#include "start/Options.h"

#include "upload/Shown.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace nqv {

namespace {

// Reads the whole text as a finite double, with one optional leading "+"; out is left untouched on
// failure.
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
    // A lone "+" leaves empty text and is refused here; "inf" and "nan", which from_chars reads,
    // fail isfinite; "2.5x" fails because ptr stops before the end.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// No "+" is accepted here, but a leading "-" is; a value beyond int gives result_out_of_range and
// is refused, as is trailing text such as "12x".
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
    // "0.001" parses but lies below kSlowestSimSpeed, so it becomes an error and simSpeed keeps
    // its default of 1.0.
    if (parseDouble(v, f) && f >= kSlowestSimSpeed && f <= kFastestSimSpeed)
        o.simSpeed = f;
    else
        o.errors.push_back("invalid speed factor for --sim-speed: " + shown(v) + " (from 0.01 to 1000)");
}

void setDriver(ProgramOptions& o, const std::string& v)
{
    // There are three outcomes: a known, available driver is chosen; a known but unavailable one
    // reports its spec's missing text; an unknown name lists every name in the table, available or
    // not.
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
    // An empty value is refused here, so port and ports never hold an empty path.
    if (v.empty()) {
        o.errors.push_back("option --port needs a device path");
        return;
    }
    // port keeps the last one given, while ports keeps every one in order; checkCombinations
    // refuses more than one without --station.
    o.port = v;
    o.ports.push_back(v);
}

void setCount(ProgramOptions& o, const std::string& v)
{
    int n = 0;
    // Zero and negatives are refused, so a present count is always at least 1.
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
    // Unlike --count, zero is allowed here.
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
    // With a single driver this is one sentence. Otherwise each name is padded to four characters
    // ("tty" becomes "tty ") and followed by two spaces, which helpLines uses to hang wrapped text
    // under the description.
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
    // Without the tty driver, the help describes only the location-id use with --station;
    // otherwise the tty text is followed by the d2xx one.
    if (!driverAvailable(Driver::Tty))
        return "with --station only: a converter's location id (0x142), once per machine; FTDI's driver finds "
               "one machine by its serial number";
    return driverSpec(Driver::Tty).portHelp + "; with " + d2xx.name + " only " + d2xx.portHelp;
}

std::vector<Option> makeTable()
{
    using O = ProgramOptions;
    const bool tty = driverAvailable(Driver::Tty);
    // The order of entries is the order --help lists them within each section. driverHelp and
    // portHelp are evaluated once, when optionTable first builds the table.
    return {
        {"--wait", Option::Required, "--wait SECONDS", setWait, "how long to search for the machine (default 30)",
         kConsoleOne, Section::Machine},
        {"--driver", Option::Required, tty ? "--driver=tty|d2xx" : "--driver=d2xx", setDriver, driverHelp(),
         kEverywhere, Section::Machine},
        {"--port", Option::Required, "--port PATH", setPort, portHelp(), kEverywhere, Section::Machine, nullptr,
         "-p -P"},
        {"--quiet", Option::None, "--quiet", [](O& o, const std::string&) { o.quiet = true; },
         "no progress bar, only the steps and the result", kConsoleOne, Section::Machine, nullptr, "-q"},
        {"--verbose", Option::None, "--verbose", [](O& o, const std::string&) { o.verbose = true; },
         "say how long the search, the reset and each step took", kConsoleOne, Section::Machine, nullptr, "-v"},
        {"--trace", Option::None, "--trace", [](O& o, const std::string&) { o.trace = true; },
         "print every byte written and read, with baud rate and time stamp", kConsoleOne, Section::Machine},
        {"--json", Option::None, "--json", [](O& o, const std::string&) { o.json = true; },
         "write every event as a line of JSON to standard output (see README)", kConsole, Section::Machine},
        {"--list", Option::None, "--list", [](O& o, const std::string&) { o.list = true; },
         "list every attached FTDI converter: its place, serial number, description, chip and the reset rate it "
         "makes, whether it is the machine and which program holds it, and exit; only the machine's converter "
         "is opened (and closed again) to see whether it opens",
         kConsole, Section::Machine, "--list has no effect in the window; nqv-upload --list lists the converters",
         "-l"},
        {"--station", Option::None, "--station", [](O& o, const std::string&) { o.station = true; },
         "update each machine attached, and each one plugged in later, once; runs until Ctrl-C or --count; "
         "--port may be given once per machine",
         kEverywhere, Section::Station},
        {"--count", Option::Required, "--count N", setCount, "end after N finished updates", kStations,
         Section::Station},
        {"--log", Option::Required, "--log FILE", setLog,
         "append one record (a line of JSON) per finished update to FILE (a regular file, not an input)",
         kConsole | kWindowStation, Section::Station,
         "--log records only a station's updates here (--station, or Options > Station...)"},
        {"--simulate", Option::Inline, "--simulate[=SCENARIO]", [](O& o, const std::string& v) { o.simulate = v; },
         "use a simulated machine instead of a real one (default: happy)", kEverywhere, Section::Simulation},
        {"--sim-speed", Option::Required, "--sim-speed=FACTOR", setSimSpeed,
         "run the simulated machine and every wait FACTOR times faster (from 0.01 to 1000)", kEverywhere,
         Section::Simulation},
        {"--help", Option::None, "--help", [](O& o, const std::string&) { o.help = true; }, "show this text and exit",
         kEverywhere, Section::About, nullptr, "-h"},
        {"--version", Option::None, "--version", [](O& o, const std::string&) { o.version = true; },
         "show the version and exit", kEverywhere, Section::About, nullptr, "-V"},
    };
}

const Option* optionNamed(std::string_view name)
{
    const auto& table = optionTable();
    const auto it = std::find_if(table.begin(), table.end(), [&](const Option& o) { return name == o.name; });
    // This is an exact, linear match on the full "--" name; any other spelling gives nullptr.
    return it == table.end() ? nullptr : &*it;
}

std::vector<std::string> shortFormsOf(const Option& option)
{
    std::vector<std::string> forms;
    // The short forms are split at single spaces: "-p -P" gives "-p" and "-P", and a null field
    // gives none.
    for (std::string_view rest = option.shortForms ? option.shortForms : ""; !rest.empty();) {
        const auto space = rest.find(' ');
        forms.emplace_back(rest.substr(0, space));
        rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
    }
    return forms;
}

// How many edits (a character added, dropped, changed, or two swapped) make one word the other.
std::size_t editDistance(std::string_view a, std::string_view b)
{
    // d[i][j] is the distance between the first i letters of a and the first j of b. The extra
    // step counts an adjacent swap as one edit, so "prot" to "port" is 1, not 2.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// Options that only make sense together, checked once every option is read.
void checkCombinations(ProgramOptions& o)
{
    // Without --station, more than one port and any --count are errors, whatever order the options
    // came in.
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
    // A non-empty noOnePort means the driver has no use for a single port. Simulations and
    // stations are exempt, the latter checked per place below.
    if (o.port && !driver.noOnePort.empty() && !o.simulate && !o.station)
        o.errors.push_back(driver.noOnePort);
    if (o.station && driver.stationPlace && !o.simulate) {
        for (const std::string& p : o.ports) {
            std::string why;
            // Each station port is checked on its own, so every bad one gets its own error line.
            if (!driver.stationPlace(p, why))
                o.errors.push_back("--port " + shown(p) + " " + why);
        }
    }
}

} // namespace

const std::vector<Option>& optionTable()
{
    // The table is built on first use, and that initialization is thread-safe; driver availability
    // is therefore read only once.
    static const std::vector<Option> table = makeTable();
    return table;
}

const Option* optionWithShortForm(std::string_view form)
{
    // The first option listing the form wins. Both the options and their forms are scanned in
    // table order.
    for (const Option& o : optionTable()) {
        for (const std::string& f : shortFormsOf(o))
            if (f == form)
                return &o;
    }
    return nullptr;
}

bool optionTakesValue(std::string_view name)
{
    const Option* option = optionNamed(name);
    // Inline options such as --simulate count as taking a value; an unknown name gives false.
    return option && option->value != Option::None;
}

// The one option a word names: exact, or spelt with one dash, begun, one slip away, or by its first
// letter alone; none where two are as near.
std::string nearestOption(const std::string& unknown)
{
    std::string_view bare(unknown);
    // Everything after "=" and all leading dashes or slashes are dropped, so "-port=x" and "/port"
    // both become "port".
    bare = bare.substr(0, bare.find('='));
    while (bare.starts_with('-') || bare.starts_with('/'))
        bare.remove_prefix(1);
    if (bare.empty())
        return {};
    const auto nameOf = [](const Option& o) { return std::string_view(o.name).substr(2); };
    const auto onlyOne = [](const std::vector<std::string>& found) { return found.size() == 1 ? found[0] : ""; };
    std::vector<std::string> begun, slipped, lettered;
    for (const Option& o : optionTable()) {
        const std::string_view name = nameOf(o);
        // Found with one dash, such as "-port", this returns "--port" at once, ahead of any other
        // match.
        if (name == bare)
            return o.name;
        if (bare.size() >= 2 && name.starts_with(bare))
            begun.push_back(o.name);
        // Names of three or four letters allow one edit, longer ones two; "prot" is one edit from
        // "port".
        if (bare.size() >= 3 && editDistance(bare, name) <= (bare.size() <= 4 ? 1u : 2u))
            slipped.push_back(o.name);
        if (bare.size() == 1 && name.front() == bare.front())
            lettered.push_back(o.name);
    }
    // The first non-empty group decides, even when it is ambiguous. "--ver" begins both --verbose
    // and --version, so it gives none, and the slipped group is never consulted. Likewise "-s"
    // matches three options by letter and gives none.
    for (const auto* found : {&begun, &slipped, &lettered}) {
        if (!found->empty())
            return onlyOne(*found);
    }
    return {};
}

ProgramOptions parseProgramOptions(const std::vector<std::string>& args, ShortForms shortForms)
{
    ProgramOptions o;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A short form is recognised only in the console program, before "--", and only as exactly
        // two characters; "-pX" is not split.
        const Option* shortOf =
            !optionsEnded && shortForms == ShortForms::Console && a.size() == 2 ? optionWithShortForm(a) : nullptr;
        // Single-dash words (the window's "-b", say), file names and everything after "--" go to
        // rest unchanged.
        if (!shortOf && (optionsEnded || a.size() < 2 || a.compare(0, 2, "--") != 0)) {
            o.rest.push_back(a);
            continue;
        }
        if (a == "--") {
            // The "--" itself is consumed and is not passed on to rest.
            optionsEnded = true;
            continue;
        }
        // Short forms are never split at "=", so a value for one always comes from the next
        // argument.
        const auto eq = shortOf ? std::string::npos : a.find('=');
        const std::string name = a.substr(0, eq);
        const bool hasValue = eq != std::string::npos;
        std::string value = hasValue ? a.substr(eq + 1) : std::string();
        const Option* option = shortOf ? shortOf : optionNamed(name);
        if (!option) {
            const std::string nearest = nearestOption(name);
            // The error carries the bare name without its value, so a value given after "=" is not
            // repeated in the message.
            o.errors.push_back("unknown option " + shown(name) +
                               (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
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
            // The next argument is taken whatever it looks like: "--port --quiet" sets the port to
            // "--quiet". Inline options never reach this branch.
            value = args[++i];
        }
        option->set(o, value);
        // The name is recorded even when the setter added an error, and a repeated option is
        // recorded once per use.
        o.given.push_back(option->name);
    }
    checkCombinations(o);
    return o;
}

namespace {

// Words of `text` in lines of at most `width` characters (a longer word on a line of its own).
std::vector<std::string> wrapped(std::string_view text, std::size_t width)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t at = 0; at < text.size();) {
        // Words are split at single spaces and empty words are skipped, so runs of spaces
        // collapse. With width 10, "aaa bbbbbbb cc" becomes "aaa" and "bbbbbbb cc", since 7+1+2 is
        // exactly 10.
        const std::size_t space = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, space - at);
        at = space + 1;
        if (word.empty())
            continue;
        // A word wider than the width still starts its own line and overflows it rather than being
        // cut.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// An option's help in lines of at most `width` characters. A line of its own in the text, such as a
// driver of the list, keeps its indent, and what it wraps stands under its text after the name.
std::vector<std::string> helpLines(std::string_view help, std::size_t width)
{
    std::vector<std::string> lines;
    for (;;) {
        const auto nl = help.find('\n');
        std::string_view paragraph = help.substr(0, nl);
        // An unindented paragraph hangs at 0. The driver line "  tty   reaches..." has indent 2
        // and its two-space gap at 5, so wrapped lines start at column 8, under the description.
        const std::size_t indent = std::min(paragraph.find_first_not_of(' '), paragraph.size());
        const std::size_t gap = paragraph.find("  ", indent);
        const std::size_t under = indent == 0 || gap == std::string_view::npos
            ? indent
            : std::min(paragraph.find_first_not_of(' ', gap), paragraph.size());
        std::vector<std::string> words = wrapped(paragraph.substr(under), width - under);
        std::string first(paragraph.substr(0, under));
        // The first line keeps the paragraph's own prefix, the name included; the following lines
        // get only spaces of that width.
        for (std::size_t i = 0; i < words.size(); ++i)
            lines.push_back((i == 0 ? first : std::string(under, ' ')) + words[i]);
        if (nl == std::string_view::npos)
            return lines;
        help.remove_prefix(nl + 1);
    }
}

// The option as --help shows it: "-p, -P, --port PATH" for the console program.
std::string shownWith(const Option& option, ShortForms shortForms)
{
    std::string out;
    // Only the console program shows short forms, as "-p, -P, " ahead of the shown form.
    if (shortForms == ShortForms::Console) {
        for (const std::string& f : shortFormsOf(option))
            out += f + ", ";
    }
    return out + option.shown;
}

} // namespace

std::string helpEntry(const std::string& term, std::string_view text, std::size_t column)
{
    const std::string under(column, ' ');
    // A term too long for its column has its text begin on the next line.
    std::string out = "  " + term;
    // The term needs at least one space before the column. With column 25, "  --port PATH" (13
    // characters) is padded by 12 spaces; a term of 24 characters or more puts its text on the
    // next line.
    out += out.size() + 1 > column ? "\n" + under : std::string(column - out.size(), ' ');
    // The text gets kHelpWidth minus the column, 55 characters when the column is 25.
    const std::vector<std::string> lines = helpLines(text, kHelpWidth - column);
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i == 0 ? "" : under) + lines[i] + "\n";
    return out;
}

std::string optionHelp(const std::vector<std::string>& names, ShortForms shortForms)
{
    constexpr std::size_t kColumn = 25;
    std::string out;
    for (const std::string& name : names) {
        // Names not found in the table are skipped without a line.
        if (const Option* option = optionNamed(name))
            out += helpEntry(shownWith(*option, shortForms), option->help, kColumn);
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

std::vector<OptionNote> notApplyingNotes(const ProgramOptions& options, Use use)
{
    // kConsoleOne and kWindowOne are named apart, since a window without --station still reads "in
    // the window".
    const char* where = use == kConsoleStation || use == kWindowStation ? "with --station"
        : use == kWindowOne                                             ? "in the window"
                                                                        : "without --station";
    std::vector<OptionNote> notes;
    for (const Option& o : optionTable()) {
        // Options are walked in table order, so an option given twice still gives one note.
        if ((o.appliesTo & use) != 0 ||
            std::find(options.given.begin(), options.given.end(), o.name) == options.given.end())
            continue;
        notes.push_back(
            {o.name, o.elsewhere ? std::string(o.elsewhere) : std::string(o.name) + " has no effect " + where});
    }
    return notes;
}

} // namespace nqv
