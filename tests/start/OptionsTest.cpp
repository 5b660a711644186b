// The programs' options: what each sets, and the table against --help, the manual pages and the
// completion.
#include "start/Help.h"
#include "start/Options.h"
#include "start/Start.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The programs' own options.
struct OptionRow {
    // The row's label; PrintTo shows only this, so a failing row is named by its label rather than
    // dumped field by field.
    const char* what;
    // The words given to the parser in order, as an operator would type them after the program
    // name.
    std::vector<std::string> args;
    // What is expected, each as nothing was given unless the row says otherwise.
    std::optional<std::string> simulate{};
    double simSpeed = 1.0;
    std::optional<std::string> port{};
    // 30 is what a row expects when it gives no --wait, so the parser must default to 30 seconds.
    int waitSeconds = 30;
    bool trace = false, help = false, version = false;
    // Only the number of refusals is checked, not their text; on a mismatch the texts are printed
    // beside the count.
    std::size_t errors = 0;
    // Words left for the form's own command line, in their original order, after options and their
    // values are removed.
    std::vector<std::string> rest{};
    bool quiet = false, verbose = false, list = false;
    // Read as the console program reads them, with its short forms.
    bool console = false;
};

// googletest uses this to print a parameter, so test names and failure messages show the row's
// label.
void PrintTo(const OptionRow& row, std::ostream* os) { *os << row.what; }

class ProgramOptionsTable : public ::testing::TestWithParam<OptionRow> {};

// The row chooses the reading: with console set, the console program's single-dash short forms are
// recognised, otherwise every single-dash word passes through to rest.
TEST_P(ProgramOptionsTable, Parses)
{
    const OptionRow& row = GetParam();
    const nqv::ProgramOptions o =
        nqv::parseProgramOptions(row.args, row.console ? nqv::ShortForms::Console : nqv::ShortForms::No);
    EXPECT_EQ(o.simulate, row.simulate);
    EXPECT_DOUBLE_EQ(o.simSpeed, row.simSpeed);
    EXPECT_EQ(o.port, row.port);
    EXPECT_EQ(o.waitSeconds, row.waitSeconds);
    EXPECT_EQ(o.trace, row.trace);
    EXPECT_EQ(o.help, row.help);
    EXPECT_EQ(o.version, row.version);
    // Errors are printed whole on failure, since the count alone would not say which word was
    // refused.
    EXPECT_EQ(o.errors.size(), row.errors) << ::testing::PrintToString(o.errors);
    EXPECT_EQ(o.rest, row.rest);
    EXPECT_EQ(o.quiet, row.quiet);
    EXPECT_EQ(o.verbose, row.verbose);
    EXPECT_EQ(o.list, row.list);
}

using S = std::vector<std::string>;
// --port names a tty. Where the default driver is FTDI's library (Windows), it is still read but
// refused: that driver finds the machine by its serial number.
const std::size_t kPortRefused = nqv::defaultDriver() == nqv::Driver::D2xx ? 1 : 0;

// Designated initializers must follow the member order of OptionRow, and any field a row leaves
// out is expected to keep its default. A row like "--wait=0" therefore also says that no errors,
// no port and an empty rest are expected.
const OptionRow kOptionRows[] = {
    {.what = "nothing", .args = {}},
    {.what = "the arguments pass in order",
     .args = {"-b", "s.bin", "fw.hex", "-"},
     .rest = {"-b", "s.bin", "fw.hex", "-"}},
    {.what = "--simulate alone", .args = {"--simulate", "fw.hex"}, .simulate = "", .rest = {"fw.hex"}},
    {.what = "--simulate with a scenario", .args = {"--simulate=hw-reject"}, .simulate = "hw-reject"},
    {.what = "--sim-speed", .args = {"--sim-speed=50", "fw.hex"}, .simSpeed = 50.0, .rest = {"fw.hex"}},
    {.what = "--sim-speed fraction", .args = {"--sim-speed=2.5"}, .simSpeed = 2.5},
    {.what = "--sim-speed zero", .args = {"--sim-speed=0"}, .errors = 1},
    {.what = "--sim-speed text", .args = {"--sim-speed=fast"}, .errors = 1},
    // Beyond the range a run hangs (1e20), spins a core (1e-300) or fails for want of time (1e5, and
    // 5000 on a slow build).
    {.what = "--sim-speed slowest", .args = {"--sim-speed=0.01"}, .simSpeed = 0.01},
    {.what = "--sim-speed fastest", .args = {"--sim-speed=1000"}, .simSpeed = 1000.0},
    {.what = "--sim-speed below the range", .args = {"--sim-speed=0.0099"}, .errors = 1},
    {.what = "--sim-speed above the range", .args = {"--sim-speed=1001"}, .errors = 1},
    {.what = "--sim-speed 1e20", .args = {"--sim-speed=1e20"}, .errors = 1},
    {.what = "--sim-speed 1e-300", .args = {"--sim-speed=1e-300"}, .errors = 1},
    {.what = "--port PATH",
     .args = {"--port", "/dev/ttyUSB1", "fw.hex"},
     .port = "/dev/ttyUSB1",
     .errors = kPortRefused,
     .rest = {"fw.hex"}},
    {.what = "--port=PATH", .args = {"--port=/dev/ttyUSB0"}, .port = "/dev/ttyUSB0", .errors = kPortRefused},
    {.what = "--port without a value", .args = {"--port"}, .errors = 1},
    {.what = "--wait SECONDS", .args = {"--wait", "2", "fw.hex"}, .waitSeconds = 2, .rest = {"fw.hex"}},
    {.what = "--wait=0", .args = {"--wait=0"}, .waitSeconds = 0},
    {.what = "--wait negative", .args = {"--wait=-1"}, .errors = 1},
    {.what = "--wait not a number", .args = {"--wait", "2s"}, .errors = 1},
    {.what = "--trace --help --version",
     .args = {"--trace", "--help", "--version"},
     .trace = true,
     .help = true,
     .version = true},
    {.what = "a flag given a value", .args = {"--trace=yes"}, .errors = 1},
    {.what = "unknown options are reported and dropped",
     .args = {"--frobnicate", "fw.hex", "--x=1"},
     .errors = 2,
     .rest = {"fw.hex"}},
    {.what = "a lone -- ends the options", .args = {"--", "--trace", "fw.hex"}, .rest = {"--trace", "fw.hex"}},
    {.what = "single-dash words are switches for later", .args = {"-trace", "-b"}, .rest = {"-trace", "-b"}},
    // The console program's short forms; the window leaves every single-dash word to the form.
    {.what = "-p PATH",
     .args = {"-p", "/dev/ttyUSB1", "fw.hex"},
     .port = "/dev/ttyUSB1",
     .errors = kPortRefused,
     .rest = {"fw.hex"},
     .console = true},
    {.what = "-P PATH",
     .args = {"-P", "/dev/ttyUSB1"},
     .port = "/dev/ttyUSB1",
     .errors = kPortRefused,
     .console = true},
    {.what = "-p without a value", .args = {"-p"}, .errors = 1, .console = true},
    {.what = "-q -v -l -h -V",
     .args = {"-q", "-v", "-l", "-h", "-V"},
     .help = true,
     .version = true,
     .quiet = true,
     .verbose = true,
     .list = true,
     .console = true},
    {.what = "--quiet --verbose --list",
     .args = {"--quiet", "--verbose", "--list"},
     .quiet = true,
     .verbose = true,
     .list = true},
    {.what = "a short form with more after it is the form's",
     .args = {"-p/dev/ttyUSB1", "-vv"},
     .rest = {"-p/dev/ttyUSB1", "-vv"},
     .console = true},
    {.what = "-b stays the form's", .args = {"-b", "-B"}, .rest = {"-b", "-B"}, .console = true},
    {.what = "after -- a short form is the form's", .args = {"--", "-p", "x"}, .rest = {"-p", "x"}, .console = true},
    {.what = "the window has no short forms",
     .args = {"-p", "/dev/ttyUSB1", "-q", "-h"},
     .rest = {"-p", "/dev/ttyUSB1", "-q", "-h"}},
};

// Each row of kOptionRows becomes its own test case, labelled through PrintTo.
INSTANTIATE_TEST_SUITE_P(Options, ProgramOptionsTable, ::testing::ValuesIn(kOptionRows));

// The option an unknown word most likely meant, as the refusal names it.
TEST(NearestOption, IsOneSlipAwayBegunOrByItsFirstLetterAndNoneWhereTwoAreAsNear)
{
    // Matched by one slip ("--jsno", "--prot"), by a begun word ("--verbos", "--simulat"), by a
    // single dash where two belong ("-port"), with a value dropped ("--port=x"), or by a first
    // letter ("-w"). "--sim" begins both --simulate and --sim-speed, and "-s" is the first letter
    // of several options, so those name none.
    const std::pair<const char*, const char*> rows[] = {
        {"--prot", "--port"},
        {"-port", "--port"},
        {"--port=x", "--port"},
        {"--stat", "--station"},
        {"--verbos", "--verbose"},
        {"--jsno", "--json"},
        {"-w", "--wait"},
        {"-trace", "--trace"},
        {"--simulat", "--simulate"},
        {"--sim", ""},
        {"-s", ""},
        {"--x", ""},
        {"--baud", ""},
        {"-", ""},
        {"--", ""},
    };
    // An empty string means the refusal names no suggestion.
    for (const auto& [word, meant] : rows)
        EXPECT_EQ(nqv::nearestOption(word), meant) << word;
}

// Which driver reaches a real machine, and --port beside it.
struct DriverRow {
    const char* what;
    std::vector<std::string> args;
    // The driver the parser should settle on after all the arguments.
    nqv::Driver driver;
    // Refusals counted across both --driver and --port.
    std::size_t errors;
};

void PrintTo(const DriverRow& row, std::ostream* os) { *os << row.what; }

class DriverOptionTable : public ::testing::TestWithParam<DriverRow> {};

TEST_P(DriverOptionTable, Parses)
{
    const DriverRow& row = GetParam();
    // Parsed without the second argument, so the default reading of short forms applies.
    const nqv::ProgramOptions o = nqv::parseProgramOptions(row.args);
    EXPECT_EQ(o.driver, row.driver);
    EXPECT_EQ(o.errors.size(), row.errors) << ::testing::PrintToString(o.errors);
}

using nqv::Driver;

// Windows has FTDI's driver only: there --driver=tty is refused and the driver stays the default.
const bool kTty = nqv::driverAvailable(Driver::Tty);
// Where tty is not available, --driver=tty is refused with one error and the driver stays the
// build's default, so each tty row expects either tty with no error or the default with one.
const Driver kTtyOrDefault = kTty ? Driver::Tty : nqv::defaultDriver();
const std::size_t kTtyRefused = kTty ? 0 : 1;

// With d2xx, --port is refused whichever comes first; with --simulate as well the refusal is left
// for later, so parsing reports none. Without tty, "--port with tty" gets two refusals: the driver
// and the port.
const DriverRow kDriverRows[] = {
    {"the build's default", {"fw.hex"}, nqv::defaultDriver(), 0},
    {"--driver=tty", {"--driver=tty"}, kTtyOrDefault, kTtyRefused},
    {"--driver=d2xx", {"--driver=d2xx"}, Driver::D2xx, 0},
    {"--driver d2xx", {"--driver", "d2xx", "fw.hex"}, Driver::D2xx, 0},
    {"the last one counts", {"--driver=d2xx", "--driver=tty"}, kTtyOrDefault, kTtyRefused},
    {"an unknown driver", {"--driver=usb"}, nqv::defaultDriver(), 1},
    {"names are exact", {"--driver=D2XX"}, nqv::defaultDriver(), 1},
    {"--driver without a value", {"--driver"}, nqv::defaultDriver(), 1},
    // Without tty, the port is refused as well as the driver.
    {"--port with tty", {"--driver=tty", "--port=/dev/ttyUSB0"}, kTtyOrDefault, 2 * kTtyRefused},
    {"--port with d2xx is refused", {"--port=/dev/ttyUSB0", "--driver=d2xx"}, Driver::D2xx, 1},
    {"--port with d2xx and --simulate is only noted later",
     {"--driver=d2xx", "--port=x", "--simulate"},
     Driver::D2xx,
     0},
};

// Each DriverRow becomes its own test case, labelled through PrintTo.
INSTANTIATE_TEST_SUITE_P(Drivers, DriverOptionTable, ::testing::ValuesIn(kDriverRows));

} // namespace

// ---- the manual pages and the completion against the table ---------------------------------------

namespace {

// Paths are relative to NQV_SOURCE_DIR. A file that cannot be opened yields an empty string, which
// the callers catch with ASSERT_FALSE(empty) instead of comparing against nothing.
std::string readSource(const std::string& path)
{
    std::ifstream in(std::string(NQV_SOURCE_DIR) + "/" + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The options a manual page describes: the tags of the paragraphs under OPTIONS, with roff's
// escaped minus signs read as minus signs. Each long option, and each short form as "-p --port".
struct PageOptions {
    // Long options named on the tags.
    std::set<std::string> names;
    // Each entry is a short form and its long option joined by one space, the same shape
    // tableShortForms builds, so the two sets compare directly.
    std::set<std::string> shortForms;
};

// Reads the page line by line: a .SH line starts a section, and only ".SH OPTIONS" counts. Inside
// it a .TP line marks the next line as a tag. A tag "\-p \-\-port PATH" becomes "-p --port PATH",
// which adds "--port" to names and "-p --port" to shortForms.
PageOptions pageOptions(const std::string& page)
{
    PageOptions found;
    std::istringstream lines(page);
    std::string line;
    bool inOptions = false, tag = false;
    while (std::getline(lines, line)) {
        // Every section heading resets inOptions, so .TP paragraphs under other sections add
        // nothing.
        if (line.starts_with(".SH"))
            inOptions = line.starts_with(".SH OPTIONS");
        else if (inOptions && line.starts_with(".TP"))
            tag = true;
        else if (tag) {
            tag = false;
            std::string plain;
            // Drops only a backslash followed by a minus; any other backslash stays.
            for (std::size_t i = 0; i < line.size(); ++i)
                if (!(line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-'))
                    plain.push_back(line[i]);
            // Static, so each pattern is compiled once for all pages and lines.
            static const std::regex option("--[a-z][a-z0-9-]*");
            // The short form must start the line or follow a space or quote and end at a word
            // boundary, so "-vv" and the dashes inside "--port" do not match.
            static const std::regex shortForm("(^|[ \"])(-[A-Za-z])\\b");
            std::string name;
            // name keeps the last long option found, so every short form on the tag is paired with
            // that one; a tag with no long option pairs them with an empty name.
            for (std::sregex_iterator it(plain.begin(), plain.end(), option), end; it != end; ++it)
                found.names.insert(name = it->str());
            for (std::sregex_iterator it(plain.begin(), plain.end(), shortForm), end; it != end; ++it)
                found.shortForms.insert((*it)[2].str() + " " + name);
        }
    }
    return found;
}

// Order and duplicates are lost, which is why the listing test also compares sizes.
std::set<std::string> setOf(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

std::set<std::string> tableNames()
{
    // A set, so a name repeated in the table appears once here.
    std::set<std::string> names;
    for (const nqv::Option& o : nqv::optionTable())
        names.insert(o.name);
    return names;
}

} // namespace

// Each short form as "-p --port".
std::set<std::string> tableShortForms()
{
    // shortForms may be null or hold several words separated by spaces; each word is paired with
    // the option's name as "-p --port" to match pageOptions.
    std::set<std::string> forms;
    for (const nqv::Option& o : nqv::optionTable()) {
        std::istringstream words(o.shortForms ? o.shortForms : "");
        for (std::string form; words >> form;)
            forms.insert(form + " " + o.name);
    }
    return forms;
}

TEST(OptionTable, TheConsoleProgramListsEveryOptionOnce)
{
    // Same set of names, and as many entries as the table, so the console list neither leaves an
    // option out nor repeats one.
    EXPECT_EQ(setOf(nqv::consoleOptionNames()), tableNames());
    EXPECT_EQ(nqv::consoleOptionNames().size(), nqv::optionTable().size());
    const std::string help = nqv::consoleHelp("nqv-upload");
    for (const nqv::Option& o : nqv::optionTable()) {
        std::string shown;
        std::istringstream words(o.shortForms ? o.shortForms : "");
        for (std::string form; words >> form;)
            shown += form + ", ";
        shown += o.shown;
        // For an option with short form "-p", the help must hold a line starting with two spaces,
        // "-p, ", the option's shown text and a space; an option with no short form starts
        // straight with its shown text.
        EXPECT_NE(help.find("\n  " + shown + " "), std::string::npos) << shown;
    }
    // The window keeps the form's rule for single-dash arguments: its help offers no short form.
    EXPECT_EQ(nqv::windowHelp("nqv-uploader").find("-p, "), std::string::npos);
}

// Both programs' --help fits a terminal of 80 columns.
TEST(OptionTable, HelpFitsEightyColumns)
{
    // Every line of both help texts, including any wrapped continuation lines, must fit
    // kHelpWidth.
    for (const std::string& help : {nqv::consoleHelp("nqv-upload"), nqv::windowHelp("nqv-uploader")}) {
        std::istringstream lines(help);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), nqv::kHelpWidth) << line;
    }
}

TEST(OptionTable, TheManualPagesDescribeTheOptionsOfTheirProgram)
{
    const std::string console = readSource("docs/man/nqv-upload.1.in");
    const std::string window = readSource("docs/man/nqv-uploader.1.in");
    // An empty page means the file was not found, and would otherwise pass as a page that lists no
    // options.
    ASSERT_FALSE(console.empty());
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(pageOptions(console).names, tableNames());
    EXPECT_EQ(pageOptions(console).shortForms, tableShortForms());
    EXPECT_EQ(pageOptions(window).names, setOf(nqv::windowOptionNames()));
    // The window's page must name exactly its own options and must offer no short form at all.
    EXPECT_TRUE(pageOptions(window).shortForms.empty()) << "the window takes no short form";
}

TEST(OptionTable, TheCompletionNamesOnlyOptionsOfTheTable)
{
    const std::string completion = readSource("resources/linux/nqv-upload.bash");
    ASSERT_FALSE(completion.empty());
    // The options it treats apart: the labels of its case statements ("--simulate)").
    static const std::regex label(R"(\n\s*(--[a-z][a-z0-9-]*)\))");
    std::set<std::string> named;
    for (std::sregex_iterator it(completion.begin(), completion.end(), label), end; it != end; ++it)
        named.insert((*it)[1].str());
    // Guards against a pattern that matches nothing, which would let the loop below pass without
    // checking anything.
    EXPECT_FALSE(named.empty());
    const std::set<std::string> table = tableNames();
    // Only one direction is checked: the completion may leave options out, but it may not name one
    // the table lacks.
    for (const std::string& name : named)
        EXPECT_TRUE(table.contains(name)) << name << " is in the completion but not an option";
}
