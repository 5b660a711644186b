// nqv-upload run as a script runs it: a child process against the simulated machine, judged by its
// exit status, its standard error, and an empty standard output. The same cases also run through
// --driver=d2xx, with the D2XX stand-in library playing the simulated machine behind FTDI's calls.
#include "tests/cli/ChildProcess.h"
#include "tests/support/HexFile.h"
#include "tests/support/JsonLine.h"
#include "tests/support/TestPlatform.h"
#include "drivers/Driver.h"
#include "outputs/Sha256.h"
#include "upload/SupportImage.h"
#include "upload/UpdateInputs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nqv::test::ChildRun;
using nqv::test::intelHex;

namespace {

// No run may take longer than this, whatever the program does; it is killed then.
constexpr std::chrono::seconds kChildBound{30};
// Fast enough that a whole update takes a fraction of a second, slow enough that the line time still
// dominates the program's own work.
const std::string kFast = "--sim-speed=50";

// Runs nqv-upload with `args` and the variables `env` added to its environment. When
// `interruptWhen` is given, interrupts it once standard error contains that text.
ChildRun runUploader(const std::vector<std::string>& args, const std::optional<std::string>& interruptWhen = {},
                     const std::vector<std::string>& env = {})
{
    return nqv::test::runChild(NQV_UPLOAD_PATH, args, interruptWhen, kChildBound, env);
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

class UploaderProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = nqv::test::makeTempDir("nqv-cli-");
        std::ofstream(s_dir / "fw.hex", std::ios::binary) << intelHex(1024);
        fs::create_directory(s_dir / "folder.hex");
        fs::create_directory(s_dir / "folder.bin");
        std::ofstream(s_dir / "empty.hex", std::ios::binary);
        // Firmware files that are no whole Intel HEX: cut short within line 3, a checksum wrong in line
        // 3, the end-of-file record missing after line 64.
        const std::string hex = intelHex(1024);
        std::ofstream(s_dir / "cut.hex", std::ios::binary) << hex.substr(0, 2 * 45 + 21);
        std::string badSum = hex;
        badSum[2 * 45 + 41] = badSum[2 * 45 + 41] == '0' ? '1' : '0';
        std::ofstream(s_dir / "badsum.hex", std::ios::binary) << badSum;
        std::ofstream(s_dir / "noend.hex", std::ios::binary) << hex.substr(0, hex.rfind(":00000001FF"));
        // A support image of the program's own making; the simulated loader expects its size.
        std::ofstream(s_dir / "support.bin", std::ios::binary) << std::string(300, '\x5a');
        std::ofstream(s_dir / "old.bin", std::ios::binary) << std::string(300, '\x5a');
        std::string why;
        ASSERT_TRUE(nqv::test::setModificationTime(s_dir / "old.bin", 1262304000, 0, why)) << why; // 1 January 2010
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(s_dir, ec);
    }
    static std::string file(const char* name) { return nqv::test::utf8(s_dir / nqv::test::fromUtf8(name)); }

    static fs::path s_dir;
};

fs::path UploaderProcess::s_dir;

// How a case runs through --driver=d2xx and the stand-in library. With a real driver the program
// keeps real time, so only the machine behind the stand-in can run faster.
enum class StandIn {
    Fast,     // the stand-in's machine on the case's --sim-speed clock
    RealTime, // the machine's own timing is weighed against the program's waits: both in real time
    Skip,     // not through the stand-in (said why where it is used)
};

struct Case {
    const char* what;
    std::vector<std::string> args; // "@name" stands for a file of the test folder
    int exitStatus;
    std::vector<std::string> said; // each must appear on standard error
    StandIn standIn = StandIn::Fast;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class UploaderCases : public UploaderProcess, public ::testing::WithParamInterface<Case> {};

void expectOutcome(const Case& c, const ChildRun& run)
{
    ASSERT_FALSE(run.killed) << run.err;
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    for (const auto& s : c.said)
        EXPECT_NE(run.err.find(s), std::string::npos) << "missing \"" << s << "\" in:\n" << run.err;
    // A script reads the exit status; nothing on standard output is there to be filtered away.
    EXPECT_EQ(run.out, "");
    // A lone carriage return would garble a log; the program turns it into a line break.
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

TEST_P(UploaderCases, ExitStatusAndMessage)
{
    const Case& c = GetParam();
    std::vector<std::string> args;
    for (const auto& a : c.args)
        args.push_back(a.starts_with("@") ? file(a.c_str() + 1) : a);
    expectOutcome(c, runUploader(args));
}

const Case kCases[] = {
    {"happy path",
     {"--simulate", kFast, "@fw.hex"},
     0,
     {"Machine connected", "HW: 0003", "Update process is complette."}},
    {"boot mode 7 with the loader waiting", {"--simulate=loader", kFast, "-b", "@fw.hex"}, 0, {"HW: 0003"}},
    {"own support image", {"--simulate", kFast, "@support.bin", "@fw.hex"}, 0, {"HW: 0003"}},
    // A file the operator named is never silently replaced by another (here the built-in image).
    {"too-old support image: refused, not replaced",
     {"--simulate", kFast, "@old.bin", "@fw.hex"},
     2,
     {".Bin file is too old: \"", "old.bin\"\n", "not going on"}},
    {"missing support image: refused, not replaced",
     {"--simulate", kFast, "@gone.bin", "@fw.hex"},
     2,
     {"Binary file do not exist: \"", "gone.bin\"\n", "not going on"}},
    {"a folder named as support image",
     {"--simulate", kFast, "@folder.bin", "@fw.hex"},
     2,
     {"Binary file do not exist: \"", "folder.bin\"\n"}},
    {"a second firmware name that does not exist",
     {"--simulate", kFast, "@fw.hex", "@nothere.hex"},
     2,
     {"Hex file do not exist: \"", "nothere.hex\"\n", "not going on"}},
    {"an empty firmware file", {"--simulate", kFast, "@empty.hex"}, 2, {"is empty"}},
    {"a firmware file cut short",
     {"--simulate", kFast, "@cut.hex"},
     2,
     {"cut.hex\" is not valid Intel HEX: line 3: the byte count says 16 data bytes"}},
    {"a firmware file with a wrong checksum",
     {"--simulate", kFast, "@badsum.hex"},
     2,
     {"badsum.hex\" is not valid Intel HEX: line 3: checksum"}},
    {"a firmware file without its end record",
     {"--simulate", kFast, "@noend.hex"},
     2,
     {"noend.hex\" is not valid Intel HEX: line 64: the file ends without an end-of-file record"}},
    // The speed factor is the simulation's; through the stand-in it would be dropped.
    {"--sim-speed beyond the range",
     {"--simulate", "--sim-speed=1e5", "@fw.hex"},
     2,
     {"from 0.01 to 1000"},
     StandIn::Skip},
    {"--sim-speed at the top of the range",
     {"--simulate", "--sim-speed=1000", "@fw.hex"},
     0,
     {"Update process is complette."},
     StandIn::Skip},
    {"hardware rejected", {"--simulate=hw-reject", kFast, "@fw.hex"}, 1, {"Wrong HW version"}},
    {"RAM failure", {"--simulate=ram-failure", kFast, "@fw.hex"}, 1, {"RAM failure"}},
    {"verify failure", {"--simulate=verify-failure", kFast, "@fw.hex"}, 1, {"Verifying failure "}},
    {"wrong echo", {"--simulate=transfer-error", kFast, "@fw.hex"}, 1, {"Transfer Error"}},
    {"no answer to the probe", {"--simulate=no-answer", kFast, "@fw.hex"}, 1, {"Unable to reset the machine"}},
    {"probe answer without carriage return",
     {"--simulate=bad-answer", kFast, "@fw.hex"},
     1,
     {"Unable to reset the machine"}},
    {"hardware version not digits", {"--simulate=not-digits", kFast, "@fw.hex"}, 1, {"00x3"}},
    // Its bound is the program's own two minutes, which a real driver leaves in real time; the
    // virtual-time tests of the update (MachineAnswersTest) cover it.
    {"no verdict",
     {"--simulate=no-verdict", "--sim-speed=200", "@fw.hex"},
     1,
     {"did not report the result"},
     StandIn::Skip},
    {"unplugged during the upload", {"--simulate=unplug-during-upload", kFast, "@fw.hex"}, 1, {"lost"}},
    {"two machines",
     {"--simulate=two-machines", kFast, "--wait", "4", "@fw.hex"},
     3,
     {"Please, connect only one machine", "more than one machine"}},
    {"no machine within the wait",
     {"--simulate=none", kFast, "--wait", "2", "@fw.hex"},
     3,
     {"no machine found within 2 s"}},
    // The machine plugs in 1 s after the wait ends: in real time (--sim-speed=1), so that a search
    // woken late on a busy computer still comes before it.
    {"the machine comes after the wait",
     {"--simulate", "--sim-speed=1", "--wait=1", "@fw.hex"},
     3,
     {"no machine found"},
     StandIn::RealTime},
    {"missing firmware file", {"--simulate", kFast, "@nothere.hex"}, 2, {"Hex file do not exist", "firmware file"}},
    {"a folder named as firmware", {"--simulate", kFast, "@folder.hex"}, 2, {"Hex file do not exist"}},
    {"no firmware named at all", {"--simulate", kFast, "-b"}, 2, {"Usage:"}},
    // The scenario names are --simulate's; the stand-in reads its own from the environment.
    {"unknown scenario", {"--simulate=sunny", kFast, "@fw.hex"}, 2, {"sunny", "happy"}, StandIn::Skip},
    {"unknown option", {"--simulate", "--frobnicate", "@fw.hex"}, 2, {"--frobnicate"}},
    {"a mistyped option",
     {"--simulate", "--prot", "x", "@fw.hex"},
     2,
     {"unknown option \"--prot\" (did you mean --port?)"}},
    // What the window takes without effect, the console program refuses before it touches a machine.
    {"an unknown switch", {"--simulate", kFast, "-x", "@fw.hex"}, 2, {"nqv-upload: \"-x\": unknown switch"}},
    {"a long option with one dash",
     {"--simulate", kFast, "-trace", "@fw.hex"},
     2,
     {"\"-trace\": unknown switch (did you mean --trace?)"}},
    {"-b with a baud rate",
     {"--simulate", kFast, "-b", "115200", "@fw.hex"},
     2,
     {"\"-b 115200\": -b is boot mode 7 here, not a baud rate"}},
    {"a word that names no file",
     {"--simulate", kFast, "fw.txt", "@fw.hex"},
     2,
     {"\"fw.txt\": neither a firmware file"}},
    {"an upper-case extension",
     {"--simulate", kFast, "FW.HEX", "@fw.hex"},
     2,
     {"\"FW.HEX\": not taken: the extensions are known in lower case only"}},
    // A value given that would be ignored is a setting meant; a port of the simulated machine is
    // refused as the d2xx driver refuses one (through the stand-in both are refused).
    {"a port beside --simulate",
     {"--simulate", kFast, "-p", "/dev/ttyUSB0", "@fw.hex"},
     2,
     {"--port has no effect with --simulate"},
     StandIn::Skip},
    {"--sim-speed without --simulate",
     {"--sim-speed=10", "@fw.hex"},
     2,
     {"--sim-speed has no effect without --simulate"},
     StandIn::Skip},
    {"bad --wait", {"--simulate", "--wait", "soon", "@fw.hex"}, 2, {"soon"}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, UploaderCases, ::testing::ValuesIn(kCases));

// ---- the same cases through FTDI's calls: --driver=d2xx and the stand-in library -------------------

// A case's run through the stand-in: --simulate becomes --driver=d2xx, and what --simulate and
// --sim-speed told the simulation goes to the stand-in in its environment variables. The loader finds
// the stand-in through the loader's search path (LD_LIBRARY_PATH, PATH), which points at the stand-in's own build
// folder.
struct StandInRun {
    std::vector<std::string> args;
    std::vector<std::string> env;
};

StandInRun throughStandIn(const Case& c, const fs::path& dir, const fs::path& record)
{
    StandInRun r;
    std::string scenario, speed = "1";
    for (const auto& a : c.args) {
        if (a == "--simulate" || a.starts_with("--simulate=")) {
            scenario = a.size() > 11 ? a.substr(11) : "";
            r.args.push_back("--driver=d2xx");
        } else if (a.starts_with("--sim-speed=")) {
            speed = a.substr(12);
        } else if (a.starts_with("@")) {
            r.args.push_back((dir / (a.c_str() + 1)).string());
            // The simulated loader expects the support image the program will send.
            if (a.ends_with(".bin") && fs::is_regular_file(dir / (a.c_str() + 1)) && a != "@old.bin") {
                std::ifstream in(dir / (a.c_str() + 1), std::ios::binary);
                const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                                      std::istreambuf_iterator<char>());
                r.env.push_back("NQV_STANDIN_SUPPORT_SIZE=" + std::to_string(nqv::stagedSupportImage(bytes).size()));
            }
        } else {
            r.args.push_back(a);
        }
    }
    if (c.standIn == StandIn::RealTime)
        speed = "1";
    r.env.push_back(std::string(nqv::test::libraryPathVariable()) + "=" + NQV_STANDIN_DIR);
    r.env.push_back("NQV_STANDIN_SCENARIO=" + (scenario.empty() ? std::string("happy") : scenario));
    r.env.push_back("NQV_STANDIN_SPEED=" + speed);
    r.env.push_back("NQV_STANDIN_RECORD=" + record.string());
    return r;
}

std::vector<std::string> linesOf(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The cases run at the same time: with a real driver the program waits in real time (a second
// between searches, 3.5 s for the loader to start), and one after the other they would take minutes.
TEST_F(UploaderProcess, EveryCaseEndsTheSameThroughTheD2xxStandIn)
{
    std::vector<const Case*> cases;
    for (const Case& c : kCases)
        if (c.standIn != StandIn::Skip)
            cases.push_back(&c);

    std::vector<fs::path> records;
    std::vector<std::future<ChildRun>> runs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        records.push_back(s_dir / ("record-" + std::to_string(i) + ".txt"));
        const StandInRun r = throughStandIn(*cases[i], s_dir, records.back());
        runs.push_back(std::async(std::launch::async, [r] { return runUploader(r.args, {}, r.env); }));
    }

    // What the backend gave the library, as the stand-in recorded it: exactly the machine's two
    // rates, always 8 data bits, one stop bit, no parity, the format before each rate.
    const std::string format = "FT_SetDataCharacteristics 8 0 0";
    const std::map<std::string, std::vector<std::string>> exactly = {
        {"happy path", {format, "FT_SetBaudRate 1562500", format, "FT_SetBaudRate 38400"}},
        {"boot mode 7 with the loader waiting", {format, "FT_SetBaudRate 38400"}},
    };
    std::size_t exactChecked = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i]->what);
        expectOutcome(*cases[i], runs[i].get());
        const auto lines = linesOf(records[i]);
        for (const auto& line : lines)
            EXPECT_TRUE(line == format || line == "FT_SetBaudRate 1562500" || line == "FT_SetBaudRate 38400") << line;
        if (const auto it = exactly.find(cases[i]->what); it != exactly.end()) {
            EXPECT_EQ(lines, it->second);
            ++exactChecked;
        }
    }
    EXPECT_EQ(exactChecked, exactly.size()) << "a case named above is gone from the table";
}

TEST_F(UploaderProcess, WithoutFtdisLibraryD2xxSaysWhatIsMissing)
{
    // This test is about a system without FTDI's library; on one that has it there is nothing to see.
    if (nqv::test::systemHasLibrary(nqv::test::d2xxLibraryName()))
        GTEST_SKIP() << "FTDI's " << nqv::test::d2xxLibraryName() << " is installed here";
    fs::create_directories(s_dir / "no-driver");
    // A wait far beyond the child's bound: a program that searched instead would be killed.
    const ChildRun run = runUploader({"--driver=d2xx", "--wait", "3600", file("fw.hex")}, {},
                                     {std::string(nqv::test::libraryPathVariable()) + "=" + file("no-driver")});
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_NE(run.err.find(std::string("FTDI's D2XX driver is not installed: ") + nqv::test::d2xxLibraryName()),
              std::string::npos)
        << run.err;
    // Where the kernel's tty driver exists it is the other way in; Windows has none to offer, and
    // there the text says where FTDI's driver comes from.
    if (nqv::driverAvailable(nqv::Driver::Tty)) {
        EXPECT_NE(run.err.find("--driver=tty"), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err.find("--driver=tty"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("from the vendor"), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.out, "");
}

TEST_F(UploaderProcess, WithoutATtyDriverDriverTtyIsRefused)
{
    if (nqv::driverAvailable(nqv::Driver::Tty))
        GTEST_SKIP() << "this system has the tty driver";
    const ChildRun run = runUploader({"--driver=tty", file("fw.hex")});
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_NE(run.err.find("--driver=tty does not exist on Windows"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
}

TEST_F(UploaderProcess, PortDoesNotApplyToD2xx)
{
    const ChildRun run = runUploader({"--driver=d2xx", "--port=/dev/ttyUSB0", file("fw.hex")}, {},
                                     {std::string(nqv::test::libraryPathVariable()) + "=" + NQV_STANDIN_DIR});
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    const char* refusal = nqv::driverAvailable(nqv::Driver::Tty) ? "--port applies to --driver=tty only"
                                                                 : "--port does not apply on Windows";
    EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
}

TEST_F(UploaderProcess, TwoMachinesWarnOnceNotEverySecond)
{
    const ChildRun run = runUploader({"--simulate=two-machines", kFast, "--wait", "5", file("fw.hex")});
    EXPECT_EQ(run.exitStatus, 3) << run.err;
    EXPECT_EQ(count(run.err, "Please, connect only one machine"), 1u) << run.err;
}

TEST_F(UploaderProcess, PlainProgressLinesAtMostOneATenth)
{
    const ChildRun run = runUploader({"--simulate", kFast, file("fw.hex")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Step 1 goes in ten chunks, step 2 in twenty: one line per tenth completed, never more.
    const std::size_t step1 = count(run.err, "\nstep 1:"), step2 = count(run.err, "\nstep 2:");
    EXPECT_GE(step1, 5u) << run.err;
    EXPECT_LE(step1, 10u) << run.err;
    EXPECT_GE(step2, 5u) << run.err;
    EXPECT_LE(step2, 10u) << run.err;
    EXPECT_NE(run.err.find("step 2: 100%"), std::string::npos) << run.err;
}

TEST_F(UploaderProcess, TraceShowsTheBytesWithTheirRate)
{
    const ChildRun run = runUploader({"--simulate", kFast, "--trace", file("fw.hex")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The probe at the firmware's rate, then the support image's "A" at the loader's.
    EXPECT_NE(run.err.find("TX 1562500 baud 8N1, 2 of 2 bytes\n    000000  53 24"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("TX 38400 baud 8N1"), std::string::npos);
    EXPECT_NE(run.err.find("|A"), std::string::npos);
    EXPECT_EQ(run.out, "");
}

TEST_F(UploaderProcess, InterruptBeforeTheUpdateEndsAtOnce)
{
    // No machine ever comes: only the interrupt can end this run before the hour's wait (the child's
    // bound would kill it long before).
    const ChildRun run = runUploader({"--simulate=none", "--wait", "3600", file("fw.hex")}, std::string("Searching"));
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exitStatus, 130) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST_F(UploaderProcess, InterruptDuringTheSearchOfASlowedMachineEndsAtOnce)
{
    // A hundred times slower, half a second of the search's time is almost a minute: the interrupt
    // must still be answered in real time, before the child's bound.
    const ChildRun run = runUploader({"--simulate=none", "--sim-speed=0.01", "--wait", "3600", file("fw.hex")},
                                     std::string("Searching"));
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exitStatus, 130) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST_F(UploaderProcess, InterruptDuringTheUpdateStopsAtTheNextPieceAndFails)
{
    // Slow enough that step 1 (about a second here) is still running when the signal arrives on a
    // busy machine; it stops at the next piece, not at the end of the step.
    const ChildRun run = runUploader({"--simulate", "--sim-speed=4", file("fw.hex")}, std::string("Uploading, step 1"));
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("stopping after this piece"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("HW: 0003"), std::string::npos) << "step 1 should have stopped half-way:\n" << run.err;
    EXPECT_EQ(run.err.find("step 2:"), std::string::npos) << "no firmware byte should have gone:\n" << run.err;
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("-b"), std::string::npos) << run.err;
}

TEST_F(UploaderProcess, AFirmwareNameOutsideTheCodePageIsFound)
{
    // "固件" (firmware): on Windows only the wide command line carries it to the program intact.
    const std::string name = "\xE5\x9B\xBA\xE4\xBB\xB6.hex";
    std::ofstream(s_dir / nqv::test::fromUtf8(name), std::ios::binary) << intelHex(256);
    const ChildRun run = runUploader({"--simulate", kFast, file(name.c_str())});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("Update process is complette."), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("do not exist"), std::string::npos) << run.err;
}

TEST_F(UploaderProcess, ANameThatWouldDriveTheTerminalIsShownEscaped)
{
    // A missing firmware whose name sets the terminal's title and clears the screen.
    const ChildRun run = runUploader({"--simulate", kFast, "\x1b]0;owned\x07\x1b[2J.hex"});
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_NE(run.err.find("Hex file do not exist: \"\\x1B]0;owned\\x07\\x1B[2J.hex\""), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";
    EXPECT_EQ(run.err.find('\x07'), std::string::npos);
}

TEST_F(UploaderProcess, HelpAndVersionGoToStandardOutput)
{
    const ChildRun help = runUploader({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("Usage: nqv-upload [options] [-b] [support.bin] firmware.hex"), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("two-machines"), std::string::npos) << "scenarios listed";
    EXPECT_EQ(help.err, "");

    const ChildRun version = runUploader({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(version.out.starts_with("nqv-upload ")) << version.out;
    EXPECT_EQ(version.err, "");
}

// --list: what is attached, as a person reads it and as JSON, one object per converter; exit 0
// whatever it found. The simulated set-ups are listed once their machines are plugged in.
struct ListCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;                          // the stand-in's set-up; empty: --simulate
    std::vector<std::pair<std::string, std::string>> rows; // place, serial ("null": none) of each converter
    std::vector<std::string> machines;                     // the places listed as the machine
    std::vector<std::string> busy;                         // the places listed as open in another program
};

std::vector<std::string> standInEnv(const std::string& scenario, const std::string& busy)
{
    return {std::string(nqv::test::libraryPathVariable()) + "=" + NQV_STANDIN_DIR, "NQV_STANDIN_SCENARIO=" + scenario,
            "NQV_STANDIN_BUSY=" + busy, "NQV_STANDIN_SPEED=1"};
}

TEST_F(UploaderProcess, ListShowsExactlyWhatIsAttached)
{
    const std::vector<ListCase> cases = {
        {"none", {"--simulate=none"}, {}, {}, {}, {}},
        {"others",
         {"--simulate=others"},
         {},
         {{"sim-1", "FT4Z9K2B"}, {"sim-2", "null"}, {"sim-3", "NQV4X"}, {"sim-4", "NQV4"}},
         {"sim-4"},
         {}},
        {"two machines",
         {"--simulate=two-machines"},
         {},
         {{"sim-1", "NQV4"}, {"sim-2", "NQV4"}},
         {"sim-1", "sim-2"},
         {}},
        {"a station's sockets",
         {"--simulate=station:ok,none,ok"},
         {},
         {{"sim-1", "NQV4"}, {"sim-3", "NQV4"}},
         {"sim-1", "sim-3"},
         {}},
        // Through FTDI's calls: places are location ids; an open converter gives no serial number.
        {"d2xx, one held by another program",
         {"--driver=d2xx"},
         standInEnv("others", "sim-2"),
         {{"0x11", "FT4Z9K2B"}, {"0x12", "null"}, {"0x13", "NQV4X"}},
         {},
         {"0x12"}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.push_back("--list");
        args.push_back("--json");
        const ChildRun run = runUploader(args, {}, c.env);
        ASSERT_FALSE(run.killed);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::pair<std::string, std::string>> rows;
        std::vector<std::string> machines, busy;
        std::size_t from = 0;
        for (auto nl = run.out.find('\n'); nl != std::string::npos; from = nl + 1, nl = run.out.find('\n', from)) {
            const auto o = nqv::test::jsonObject(std::string_view(run.out).substr(from, nl - from));
            ASSERT_TRUE(o) << run.out;
            rows.emplace_back(o->at("place"), o->at("serial"));
            if (o->at("machine") == "true")
                machines.push_back(o->at("place"));
            // Only the machine's converter is opened to see whether it opens; no other is touched.
            if (o->at("busy") == "true") {
                busy.push_back(o->at("place"));
                EXPECT_EQ(o->at("opens"), "false");
            } else if (o->at("machine") == "true") {
                EXPECT_EQ(o->at("opens"), "true") << o->at("problem");
            } else {
                EXPECT_EQ(o->at("opens"), "null") << o->at("problem");
            }
        }
        EXPECT_EQ(from, run.out.size()) << "a line without its end";
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(machines, c.machines);
        EXPECT_EQ(busy, c.busy);

        // The same, for a person: each place once, and the busy one said so.
        args.pop_back();
        ChildRun text = runUploader(args, {}, c.env);
        EXPECT_EQ(text.exitStatus, 0) << text.err;
        // Text for a person ends its lines as the system does (CR LF on Windows).
        std::erase(text.out, '\r');
        for (const auto& [place, serial] : c.rows)
            EXPECT_NE(text.out.find(place + "\n"), std::string::npos) << text.out;
        EXPECT_EQ(count(text.out, "busy, open in another program"), c.busy.size()) << text.out;
        if (c.rows.empty()) {
            EXPECT_EQ(text.out, "no FTDI converter attached\n");
        }
    }
}

TEST_F(UploaderProcess, ListWithAnUnknownScenarioIsAUsageError)
{
    const ChildRun run = runUploader({"--list", "--simulate=bogus"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("unknown scenario \"bogus\""), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

// The short forms of the options other flashing tools use, each the long option's.
TEST_F(UploaderProcess, ShortFormsAreTheLongOptions)
{
    const ChildRun help = runUploader({"-h"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("Usage: nqv-upload"), std::string::npos) << help.out;
    const ChildRun version = runUploader({"-V"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(version.out.starts_with("nqv-upload ")) << version.out;
    const ChildRun list = runUploader({"-l", "--simulate"});
    EXPECT_EQ(list.exitStatus, 0) << list.err;
    EXPECT_EQ(list.out, runUploader({"--list", "--simulate"}).out);

    // -q: the steps without a progress bar; -v: how long each took.
    const ChildRun quiet = runUploader({"-q", "--simulate", kFast, file("fw.hex")});
    EXPECT_EQ(quiet.exitStatus, 0) << quiet.err;
    EXPECT_NE(quiet.err.find("Uploading, step 2"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find(" bytes"), std::string::npos) << quiet.err;
    const ChildRun verbose = runUploader({"-v", "--simulate", kFast, file("fw.hex")});
    EXPECT_EQ(verbose.exitStatus, 0) << verbose.err;
    for (const char* part : {"Search: ", "Reset into the loader: ", "Step 1: ", "Step 2: ", "Verdict: ", "In all: "})
        EXPECT_EQ(count(verbose.err, std::string("\n") + part), 1u) << part << " in:\n" << verbose.err;
    EXPECT_NE(verbose.err.find(" bytes"), std::string::npos) << "-v keeps the progress bar";
}

// --log with one machine: the station's record, one line of JSON per update that ran.
TEST_F(UploaderProcess, LogKeepsARecordOfTheOneMachine)
{
    const fs::path log = s_dir / "one.jsonl";
    for (int i = 0; i < 2; ++i) {
        const ChildRun run = runUploader({"--simulate", kFast, "--log", nqv::test::utf8(log), file("fw.hex")});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
    }
    const ChildRun none = runUploader({"--simulate=none", "--wait=0", "--log", nqv::test::utf8(log), file("fw.hex")});
    EXPECT_NE(none.exitStatus, 0);
    const auto lines = linesOf(log);
    ASSERT_EQ(lines.size(), 2u) << "a record per update that ran, none for the run that found no machine";
    std::ifstream in(s_dir / "fw.hex", std::ios::binary);
    const std::vector<std::uint8_t> sent{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto& line : lines) {
        const auto o = nqv::test::jsonObject(line);
        ASSERT_TRUE(o) << line;
        EXPECT_EQ(o->at("result"), "ok") << line;
        EXPECT_EQ(o->at("firmware_sha256"), nqv::sha256Hex(sent)) << line;
        EXPECT_EQ(o->at("firmware_size"), std::to_string(sent.size())) << line;
    }
}

} // namespace
