// The programs' options: what each sets, and the table against --help, the manual pages and the
// completion.
#include "start/Help.h"
#include "start/Options.h"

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
    const char* what;
    std::vector<std::string> args;
    std::optional<std::string> simulate;
    double simSpeed;
    std::optional<std::string> port;
    int waitSeconds;
    bool trace, help, version;
    std::size_t errors;
    std::vector<std::string> rest;
};

void PrintTo(const OptionRow& row, std::ostream* os) { *os << row.what; }

class ProgramOptionsTable : public ::testing::TestWithParam<OptionRow> {};

TEST_P(ProgramOptionsTable, Parses)
{
    const OptionRow& row = GetParam();
    const nqv::ProgramOptions o = nqv::parseProgramOptions(row.args);
    EXPECT_EQ(o.simulate, row.simulate);
    EXPECT_DOUBLE_EQ(o.simSpeed, row.simSpeed);
    EXPECT_EQ(o.port, row.port);
    EXPECT_EQ(o.waitSeconds, row.waitSeconds);
    EXPECT_EQ(o.trace, row.trace);
    EXPECT_EQ(o.help, row.help);
    EXPECT_EQ(o.version, row.version);
    EXPECT_EQ(o.errors.size(), row.errors) << ::testing::PrintToString(o.errors);
    EXPECT_EQ(o.rest, row.rest);
}

using S = std::vector<std::string>;
const std::optional<std::string> kNone;
// --port names a tty. Where the default driver is FTDI's library (Windows), it is still read but
// refused: that driver finds the machine by its serial number.
const std::size_t kPortRefused = nqv::defaultDriver() == nqv::Driver::D2xx ? 1 : 0;

const OptionRow kOptionRows[] = {
    {"nothing", {}, kNone, 1.0, kNone, 30, false, false, false, 0, {}},
    {"the arguments pass in order",
     {"-b", "s.bin", "fw.hex", "-"},
     kNone,
     1.0,
     kNone,
     30,
     false,
     false,
     false,
     0,
     {"-b", "s.bin", "fw.hex", "-"}},
    {"--simulate alone", {"--simulate", "fw.hex"}, "", 1.0, kNone, 30, false, false, false, 0, {"fw.hex"}},
    {"--simulate with a scenario", {"--simulate=hw-reject"}, "hw-reject", 1.0, kNone, 30, false, false, false, 0, {}},
    {"--sim-speed", {"--sim-speed=50", "fw.hex"}, kNone, 50.0, kNone, 30, false, false, false, 0, {"fw.hex"}},
    {"--sim-speed fraction", {"--sim-speed=2.5"}, kNone, 2.5, kNone, 30, false, false, false, 0, {}},
    {"--sim-speed zero", {"--sim-speed=0"}, kNone, 1.0, kNone, 30, false, false, false, 1, {}},
    {"--sim-speed text", {"--sim-speed=fast"}, kNone, 1.0, kNone, 30, false, false, false, 1, {}},
    // Beyond the range a run hangs (1e20), spins a core (1e-300) or fails for want of time (1e5, and
    // 5000 on a slow build).
    {"--sim-speed slowest", {"--sim-speed=0.01"}, kNone, 0.01, kNone, 30, false, false, false, 0, {}},
    {"--sim-speed fastest", {"--sim-speed=1000"}, kNone, 1000.0, kNone, 30, false, false, false, 0, {}},
    {"--sim-speed below the range", {"--sim-speed=0.0099"}, kNone, 1.0, kNone, 30, false, false, false, 1, {}},
    {"--sim-speed above the range", {"--sim-speed=1001"}, kNone, 1.0, kNone, 30, false, false, false, 1, {}},
    {"--sim-speed 1e20", {"--sim-speed=1e20"}, kNone, 1.0, kNone, 30, false, false, false, 1, {}},
    {"--sim-speed 1e-300", {"--sim-speed=1e-300"}, kNone, 1.0, kNone, 30, false, false, false, 1, {}},
    {"--port PATH",
     {"--port", "/dev/ttyUSB1", "fw.hex"},
     kNone,
     1.0,
     "/dev/ttyUSB1",
     30,
     false,
     false,
     false,
     kPortRefused,
     {"fw.hex"}},
    {"--port=PATH", {"--port=/dev/ttyUSB0"}, kNone, 1.0, "/dev/ttyUSB0", 30, false, false, false, kPortRefused, {}},
    {"--port without a value", {"--port"}, kNone, 1.0, kNone, 30, false, false, false, 1, {}},
    {"--wait SECONDS", {"--wait", "2", "fw.hex"}, kNone, 1.0, kNone, 2, false, false, false, 0, {"fw.hex"}},
    {"--wait=0", {"--wait=0"}, kNone, 1.0, kNone, 0, false, false, false, 0, {}},
    {"--wait negative", {"--wait=-1"}, kNone, 1.0, kNone, 30, false, false, false, 1, {}},
    {"--wait not a number", {"--wait", "2s"}, kNone, 1.0, kNone, 30, false, false, false, 1, {}},
    {"--trace --help --version", {"--trace", "--help", "--version"}, kNone, 1.0, kNone, 30, true, true, true, 0, {}},
    {"a flag given a value", {"--trace=yes"}, kNone, 1.0, kNone, 30, false, false, false, 1, {}},
    {"unknown options are reported and dropped",
     {"--frobnicate", "fw.hex", "--x=1"},
     kNone,
     1.0,
     kNone,
     30,
     false,
     false,
     false,
     2,
     {"fw.hex"}},
    {"a lone -- ends the options",
     {"--", "--trace", "fw.hex"},
     kNone,
     1.0,
     kNone,
     30,
     false,
     false,
     false,
     0,
     {"--trace", "fw.hex"}},
    {"single-dash words are switches for later",
     {"-trace", "-b"},
     kNone,
     1.0,
     kNone,
     30,
     false,
     false,
     false,
     0,
     {"-trace", "-b"}},
};

INSTANTIATE_TEST_SUITE_P(Options, ProgramOptionsTable, ::testing::ValuesIn(kOptionRows));

// Which driver reaches a real machine, and --port beside it.
struct DriverRow {
    const char* what;
    std::vector<std::string> args;
    nqv::Driver driver;
    std::size_t errors;
};

void PrintTo(const DriverRow& row, std::ostream* os) { *os << row.what; }

class DriverOptionTable : public ::testing::TestWithParam<DriverRow> {};

TEST_P(DriverOptionTable, Parses)
{
    const DriverRow& row = GetParam();
    const nqv::ProgramOptions o = nqv::parseProgramOptions(row.args);
    EXPECT_EQ(o.driver, row.driver);
    EXPECT_EQ(o.errors.size(), row.errors) << ::testing::PrintToString(o.errors);
}

using nqv::Driver;

// Windows has FTDI's driver only: there --driver=tty is refused and the driver stays the default.
const bool kTty = nqv::driverAvailable(Driver::Tty);
const Driver kTtyOrDefault = kTty ? Driver::Tty : nqv::defaultDriver();
const std::size_t kTtyRefused = kTty ? 0 : 1;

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

INSTANTIATE_TEST_SUITE_P(Drivers, DriverOptionTable, ::testing::ValuesIn(kDriverRows));

} // namespace

// ---- the manual pages and the completion against the table ---------------------------------------

namespace {

std::string readSource(const std::string& path)
{
    std::ifstream in(std::string(NQV_SOURCE_DIR) + "/" + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The long options a manual page describes: the tags of the paragraphs under OPTIONS, with roff's
// escaped minus signs read as minus signs.
std::set<std::string> pageOptions(const std::string& page)
{
    std::set<std::string> names;
    std::istringstream lines(page);
    std::string line;
    bool inOptions = false, tag = false;
    while (std::getline(lines, line)) {
        if (line.starts_with(".SH"))
            inOptions = line.starts_with(".SH OPTIONS");
        else if (inOptions && line.starts_with(".TP"))
            tag = true;
        else if (tag) {
            tag = false;
            std::string plain;
            for (std::size_t i = 0; i < line.size(); ++i)
                if (!(line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-'))
                    plain.push_back(line[i]);
            static const std::regex option("--[a-z][a-z0-9-]*");
            for (std::sregex_iterator it(plain.begin(), plain.end(), option), end; it != end; ++it)
                names.insert(it->str());
        }
    }
    return names;
}

std::set<std::string> setOf(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

std::set<std::string> tableNames()
{
    std::set<std::string> names;
    for (const nqv::Option& o : nqv::optionTable())
        names.insert(o.name);
    return names;
}

} // namespace

TEST(OptionTable, TheConsoleProgramListsEveryOptionOnce)
{
    EXPECT_EQ(setOf(nqv::consoleOptionNames()), tableNames());
    EXPECT_EQ(nqv::consoleOptionNames().size(), nqv::optionTable().size());
    const std::string help = nqv::consoleHelp("nqv-upload");
    for (const nqv::Option& o : nqv::optionTable())
        EXPECT_NE(help.find("  " + std::string(o.shown) + " "), std::string::npos) << o.name;
}

TEST(OptionTable, TheManualPagesDescribeTheOptionsOfTheirProgram)
{
    const std::string console = readSource("docs/man/nqv-upload.1.in");
    const std::string window = readSource("docs/man/nqv-uploader.1.in");
    ASSERT_FALSE(console.empty());
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(pageOptions(console), tableNames());
    EXPECT_EQ(pageOptions(window), setOf(nqv::windowOptionNames()));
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
    EXPECT_FALSE(named.empty());
    const std::set<std::string> table = tableNames();
    for (const std::string& name : named)
        EXPECT_TRUE(table.contains(name)) << name << " is in the completion but not an option";
}
