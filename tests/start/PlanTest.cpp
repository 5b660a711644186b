// The one checked plan: what every program's start refuses before a machine is touched, the same
// for the console program and the window, for --station and for the window's Options > Station....
#include "start/Plan.h"
#include "tests/support/HexFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace nqv::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, so the firmware file can be compared byte for byte before and
// after planning; a file that cannot be opened reads as an empty string.
std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PlanTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder with two files. One is a firmware file made by
    // intelHex(256), whose length the station plan test compares with firmwareSize. The other is a
    // support image of 300 'Z' bytes, which the console rows pass as a file to send.
    void SetUp() override
    {
        m_dir = makeTempDir("nqv-plan-");
        std::ofstream(m_dir / "fw.hex", std::ios::binary) << intelHex(256);
        std::ofstream(m_dir / "support.bin", std::ios::binary) << std::string(300, 'Z');
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // Paths are returned as strings because planRun and the rows take every argument as a string.
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
    VirtualClock m_clock;
};

// How a program comes to plan a station.
struct StationStart {
    const char* name;
    // True only for the Options > Station... route, which skips every row whose windowsOwn is
    // false.
    bool windowMenu; // from the window's own options
    // Turns a row's options and the firmware path into the Start that this route produces, so one
    // table of rows runs through every route.
    std::function<Start(const std::vector<std::string>& options, const std::string& firmware, Clock& clock)> plan;
};

// Both command-line routes build the same list: --station, the row's options, then the firmware
// last. For example {"--station", "--simulate=station:1", "--log", X, fw.hex}. Only the Program
// passed to planRun differs.
const StationStart kStationStarts[] = {
    {"nqv-upload --station", false,
     [](const std::vector<std::string>& options, const std::string& firmware, Clock& clock) {
         std::vector<std::string> args{"--station"};
         args.insert(args.end(), options.begin(), options.end());
         args.push_back(firmware);
         return planRun(Program::Console, args, &clock);
     }},
    {"nqv-uploader --station", false,
     [](const std::vector<std::string>& options, const std::string& firmware, Clock& clock) {
         std::vector<std::string> args{"--station"};
         args.insert(args.end(), options.begin(), options.end());
         args.push_back(firmware);
         return planRun(Program::Window, args, &clock);
     }},
    {"nqv-uploader, Options > Station...", true,
     [](const std::vector<std::string>& options, const std::string& firmware, Clock& clock) {
         // The window's own options, its form's switches and the file chosen in its dialog.
         const ProgramOptions window = parseProgramOptions(options);
         // The options are parsed as the window's own, and any parse error fails the test. Those
         // options, empty working fields and the firmware then become station arguments for
         // planRun as the window.
         EXPECT_TRUE(window.errors.empty());
         return planRun(Program::Window, stationOptionsFromWindow(window, WorkingFields{}, firmware), &clock);
     }},
};

TEST_F(PlanTest, EveryWayOfStartingAStationRefusesWhatTheConsoleStationRefuses)
{
    // Not every system makes symbolic links (Wine does not): their rows run where one can be made.
    std::error_code noLink;
    // The error_code overload sets noLink instead of throwing where no link can be made, and rows
    // needing the link test !noLink. The hard link and folder calls throw on failure and end the
    // test.
    fs::create_symlink(m_dir / "fw.hex", m_dir / "link.log", noLink);
    fs::create_hard_link(m_dir / "fw.hex", m_dir / "hard.log");
    fs::create_directory(m_dir / "folder");
    // Rows using --driver=tty run only where this driver is available.
    const bool tty = driverAvailable(Driver::Tty);
    struct Row {
        const char* what;
        std::vector<std::string> options;
        const char* says;
        // Options a window takes for itself (no --count, one --port): its Options > Station... too.
        bool windowsOwn = true;
        bool runs = true; // on this system
    };
    // Each row gives options that must be refused and a fragment the problems must contain. The
    // firmware named as the log is refused the same way directly, through a symbolic link or
    // through a hard link: "name another log".
    const std::vector<Row> rows = {
        {"the log is the firmware file", {"--simulate=station:1", "--log", path("fw.hex")}, "name another log"},
        {"... through a symbolic link",
         {"--simulate=station:1", "--log", path("link.log")},
         "name another log",
         true,
         !noLink},
        {"... through a hard link", {"--simulate=station:1", "--log", path("hard.log")}, "name another log"},
        {"the log cannot be opened", {"--simulate=station:1", "--log", path("folder")}, "cannot open the log"},
        {"a count no set of distinct ports reaches",
         {"--driver=tty", "--port", path("fw.hex"), "--port", path("link.log"), "--count", "2"},
         "different ports",
         false,
         tty && !noLink},
        {"a port that is no serial port",
         {"--driver=tty", "--port", path("fw.hex")},
         "is not a serial port",
         false,
         tty},
        {"a port that is no location id through d2xx",
         {"--driver=d2xx", "--port", "/dev/ttyUSB0"},
         "location id",
         false},
        {"an unknown simulated station", {"--simulate=station:bogus"}, "bogus", false},
    };
    // Read before any planning, so the last check can show that no refused log naming the firmware
    // appended anything to it.
    const std::string firmwareBefore = contents(m_dir / "fw.hex");
    for (const StationStart& start : kStationStarts) {
        for (const Row& row : rows) {
            // The menu route runs at most the four log rows (three without a symbolic link). The
            // other rows are not windowsOwn, and a row also runs only where it can.
            if ((!row.windowsOwn && start.windowMenu) || !row.runs)
                continue;
            SCOPED_TRACE(std::string(start.name) + ": " + row.what);
            const Start s = start.plan(row.options, path("fw.hex"), m_clock);
            EXPECT_FALSE(s.plan);
            EXPECT_EQ(s.end.status, kBadInput);
            // Problems are joined with newlines so the fragment is found on whichever line holds
            // it; the joined text is printed on failure.
            std::string said;
            for (const std::string& line : s.end.problems)
                said += line + "\n";
            EXPECT_NE(said.find(row.says), std::string::npos) << said;
        }
    }
    EXPECT_EQ(contents(m_dir / "fw.hex"), firmwareBefore) << "nothing was appended to the firmware file";
}

TEST_F(PlanTest, AStationPlanHoldsItsCheckedInputsLogAndCount)
{
    for (const StationStart& start : kStationStarts) {
        SCOPED_TRACE(start.name);
        // Three simulated machines with a log file that does not exist yet; every route must
        // accept this.
        const Start s = start.plan({"--simulate=station:3", "--log", path("station.log")}, path("fw.hex"), m_clock);
        ASSERT_TRUE(s.plan) << (s.end.problems.empty() ? "" : s.end.problems.front());
        EXPECT_EQ(s.plan->kind(), RunPlan::Kind::Station);
        ASSERT_TRUE(s.plan->inputs);
        EXPECT_EQ(s.plan->inputs->firmwareFile, path("fw.hex"));
        EXPECT_TRUE(s.plan->log);
        // The console keeps the count the simulation implies, 3 here; the window's plan has no
        // count.
        if (s.plan->program() == Program::Console)
            EXPECT_EQ(s.plan->count, 3) << "a simulated station ends once its machines are done";
        else
            EXPECT_EQ(s.plan->count, std::nullopt) << "a window's station stays until it is closed";
        // firmwareSize must equal the byte length of the file written in SetUp.
        EXPECT_EQ(s.plan->logInputs.firmwareSize, std::int64_t(intelHex(256).size()));
        EXPECT_TRUE(s.plan->places.places);
    }
}

TEST_F(PlanTest, AMistypedOptionEndsTheWindowsStartWithItsProblem)
{
    // Two mistyped starts: an unknown switch and --sim-speed=5000. Each must stop with status 2
    // and a first problem prefixed by the window program's name; rfind(prefix, 0) == 0 is a
    // starts-with test.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--prot", "/dev/ttyUSB1"}, std::vector<std::string>{"--sim-speed=5000", "fw.hex"}}) {
        SCOPED_TRACE(args[0]);
        const Start start = planRun(Program::Window, args, &m_clock);
        EXPECT_FALSE(start.plan);
        EXPECT_EQ(start.end.status, 2);
        ASSERT_FALSE(start.end.problems.empty());
        EXPECT_EQ(start.end.problems[0].rfind("nqv-uploader: ", 0), 0u) << start.end.problems[0];
    }
    // A note on an option that does not apply is no reason to stop.
    const Start noted = planRun(Program::Window, {"--sim-speed=2", "--simulate", path("fw.hex")}, &m_clock);
    EXPECT_TRUE(noted.plan);
}

TEST_F(PlanTest, ALogWithoutTheStationIsSaidToServeOnlyAStationInTheWindow)
{
    // Without --station the window still plans, but the log is dropped with exactly one note.
    const Start alone = planRun(Program::Window, {"--simulate", "--log", path("x.log")}, &m_clock);
    ASSERT_TRUE(alone.plan);
    ASSERT_EQ(alone.plan->notes.size(), 1u);
    EXPECT_EQ(alone.plan->notes[0],
              "nqv-uploader: --log records only a station's updates here (--station, or Options > Station...)");
    EXPECT_FALSE(alone.plan->log);
    // With --station and a simulated station, the same log is kept and nothing is noted.
    const Start station = planRun(
        Program::Window, {"--station", "--simulate=station:1", "--log", path("x.log"), path("fw.hex")}, &m_clock);
    ASSERT_TRUE(station.plan);
    EXPECT_TRUE(station.plan->notes.empty());
    EXPECT_TRUE(station.plan->log);
}

// The console program takes only a file it can use: the form's own messages, and the refusal.
TEST_F(PlanTest, TheConsoleRefusesAFileItCannotUseAndTheWindowKeepsTheFormsRules)
{
    const std::string missing = path("missing.hex");
    // A firmware file that does not exist: the console returns no plan.
    const Start console = planRun(Program::Console, {"--simulate", missing}, &m_clock);
    EXPECT_FALSE(console.plan);
    EXPECT_EQ(console.end.status, kBadInput);
    // The window plans and carries exactly one form message about it.
    const Start window = planRun(Program::Window, {"--simulate", missing}, &m_clock);
    ASSERT_TRUE(window.plan) << "the window says it in a box and opens";
    ASSERT_EQ(window.plan->form.messages.size(), 1u);
    EXPECT_NE(window.plan->form.messages[0].find("Hex file do not exist"), std::string::npos);
}

// What the window takes without effect (as the form did), the console program refuses before a
// machine is touched, each with why; what both understand runs in both.
TEST_F(PlanTest, TheConsoleRefusesWhatTheWindowTakesWithoutEffect)
{
    struct Row {
        std::vector<std::string> args;
        const char* says; // by the console program; none: it runs
    };
    // Each row's arguments go between --simulate and fw.hex, for example {"--simulate", "-b",
    // "115200", fw.hex}. A row with says must be refused by the console with a first problem
    // starting "nqv-upload: " followed by says. A row with nullptr must plan.
    const std::vector<Row> rows = {
        {{"-x"}, "\"-x\": unknown switch (see --help)"},
        {{"-"}, "\"-\": unknown switch"},
        {{"-port", "x"}, "\"-port\": unknown switch (did you mean --port?)"},
        {{"-p/dev/ttyUSB0"}, "\"-p/dev/ttyUSB0\": unknown switch (did you mean -p /dev/ttyUSB0?)"},
        {{"-bogus"}, "\"-bogus\": unknown switch (boot mode 7 is -b"},
        {{"-b", "115200"}, "\"-b 115200\": -b is boot mode 7 here, not a baud rate"},
        {{"-b115200"}, "\"-b115200\": -b is boot mode 7 here, not a baud rate"},
        {{"notes.txt"}, "\"notes.txt\": neither a firmware file (\".hex\") nor a support image (\".bin\")"},
        {{"FW.HEX"}, "\"FW.HEX\": not taken: the extensions are known in lower case only"},
        {{"/dev/ttyUSB0"}, "\"/dev/ttyUSB0\": not a file to send; a port is named with --port (-p)"},
        {{"-b"}, nullptr},
        {{"-B"}, nullptr},
        {{"/b"}, nullptr},
        {{"-boot"}, nullptr},
        {{"/B7"}, nullptr},
        {{path("support.bin")}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0]);
        std::vector<std::string> args = {"--simulate"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        args.push_back(path("fw.hex"));
        const Start console = planRun(Program::Console, args, &m_clock);
        if (row.says) {
            ASSERT_FALSE(console.plan);
            EXPECT_EQ(console.end.status, kBadInput);
            ASSERT_FALSE(console.end.problems.empty());
            EXPECT_EQ(console.end.problems[0].rfind(std::string("nqv-upload: ") + row.says, 0), 0u)
                << console.end.problems[0];
        } else {
            EXPECT_TRUE(console.plan) << console.end.problems[0];
        }
        // Whatever the console did, the window must plan from the very same arguments.
        EXPECT_TRUE(planRun(Program::Window, args, &m_clock).plan) << "the window goes on, as the form did";
    }
}

// A value the console program would not use is a setting meant: it does not run without it. The
// window goes on, and says so.
TEST_F(PlanTest, TheConsoleRefusesAValueItWouldIgnore)
{
    // Each row gets fw.hex appended. The console must refuse each one with exactly one problem
    // containing "has no effect": a port with plain --simulate, --sim-speed without a simulation,
    // and --wait with a station.
    const std::vector<std::vector<std::string>> rows = {
        {"--simulate", "-p", "/dev/ttyUSB0"},
        {"--sim-speed=10"},
        {"--station", "--simulate=station:1", "--wait", "5"},
    };
    // Taken by copy because the firmware path is appended to each row.
    for (std::vector<std::string> args : rows) {
        // Read before the append, so the trace names the row's last option, e.g. "5" or
        // "--sim-speed=10".
        SCOPED_TRACE(args.back());
        args.push_back(path("fw.hex"));
        const Start console = planRun(Program::Console, args, &m_clock);
        ASSERT_FALSE(console.plan);
        EXPECT_EQ(console.end.status, kBadInput);
        ASSERT_EQ(console.end.problems.size(), 1u);
        EXPECT_NE(console.end.problems[0].find("has no effect"), std::string::npos) << console.end.problems[0];
    }
    // A flag without effect is only said.
    const Start flag =
        planRun(Program::Console, {"--station", "--simulate=station:1", "--trace", path("fw.hex")}, &m_clock);
    // --trace is planned, and its only trace is one note naming the switch and --station.
    ASSERT_TRUE(flag.plan);
    EXPECT_EQ(flag.plan->notes, std::vector<std::string>{"nqv-upload: --trace has no effect with --station"});
}

TEST_F(PlanTest, HelpAndVersionEndTheStartOnStandardOutput)
{
    // For both programs, --help returns no plan, status 0 and usage text naming the program. The
    // --version output must begin with the program's name.
    for (const Program program : {Program::Console, Program::Window}) {
        SCOPED_TRACE(programName(program));
        const Start help = planRun(program, {"--help"}, &m_clock);
        EXPECT_FALSE(help.plan);
        EXPECT_EQ(help.end.status, 0);
        EXPECT_NE(help.end.out.find(std::string("Usage: ") + programName(program)), std::string::npos);
        const Start version = planRun(program, {"--version"}, &m_clock);
        EXPECT_EQ(version.end.out.rfind(programName(program), 0), 0u);
    }
}

} // namespace
} // namespace nqv::test
