// The console program and its process on POSIX: signals in each phase of a run, a second signal, and
// a reader of its output that goes away. Against the simulated machine.
#include "tests/cli/posix/ChildControl.h"
#include "tests/support/HexFile.h"
#include "tests/support/JsonLine.h"
#include "tests/support/TestPlatform.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nqv::test::ChildControl;
using nqv::test::ChildRun;

namespace {

constexpr std::chrono::seconds kChildBound{30};
constexpr const char* kVerifying = "Update process is complette. The machine verificate";

bool says(const ChildRun& run, const std::string& text) { return run.err.find(text) != std::string::npos; }

class UploaderSignals : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = nqv::test::makeTempDir("nqv-signals-");
        std::ofstream(s_dir / "fw.hex", std::ios::binary) << nqv::test::intelHex(1024);
        // Step 2 of this one lasts about 20 s of the machine's time.
        std::ofstream(s_dir / "big.hex", std::ios::binary) << nqv::test::intelHex(28000);
        // Ten chunks of 4,000 bytes: in real time each piece of step 1 takes about a second.
        std::ofstream(s_dir / "big.bin", std::ios::binary) << std::string(40000, '\x5a');
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(s_dir, ec);
    }
    static std::string file(const char* name) { return (s_dir / name).string(); }

    static ChildRun run(const std::vector<std::string>& args, const ChildControl& control)
    {
        return nqv::test::runChildWith(NQV_UPLOAD_PATH, args, control, kChildBound);
    }

    static fs::path s_dir;
};

fs::path UploaderSignals::s_dir;

TEST_F(UploaderSignals, AReaderThatQuitsEarlyDoesNotStopTheUpdate)
{
    // As `nqv-upload ... 2>&1 | head -c 100`: the rest of the messages meet a broken pipe.
    ChildControl control;
    control.stopReadingErrAfter = 100;
    const ChildRun r = run({"--simulate", "--sim-speed=50", file("fw.hex")}, control);
    ASSERT_FALSE(r.killed);
    EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err.size(), 100u);

    // The same for a failure: its status still comes through.
    const ChildRun failed = run({"--simulate=hw-reject", "--sim-speed=50", file("fw.hex")}, control);
    EXPECT_EQ(failed.signal, 0);
    EXPECT_EQ(failed.exitStatus, 1);
}

struct SearchRow {
    int signal;
    int exitStatus;
};

class SignalWhileSearching : public UploaderSignals, public ::testing::WithParamInterface<SearchRow> {};

TEST_P(SignalWhileSearching, EndsAtOnceWithTheSignalsStatus)
{
    ChildControl control;
    control.signals = {{"Searching", GetParam().signal}};
    // An hour's wait: only the signal ends the run before the child's bound would kill it.
    const ChildRun r = run({"--simulate=none", "--wait", "3600", file("fw.hex")}, control);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.exitStatus, GetParam().exitStatus) << r.err;
    EXPECT_TRUE(says(r, "interrupted")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileSearching,
                         ::testing::Values(SearchRow{SIGINT, 130}, SearchRow{SIGTERM, 143}, SearchRow{SIGHUP, 129}));

TEST_F(UploaderSignals, SignalInStep2StopsAtTheNextPiece)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        ChildControl control;
        control.signals = {{"Uploading, step 2", sig}};
        const ChildRun r = run({"--simulate", "--sim-speed=10", file("big.hex")}, control);
        ASSERT_FALSE(r.killed);
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_TRUE(says(r, "stopping after this piece")) << r.err;
        EXPECT_TRUE(says(r, "the machine waits in its loader")) << r.err;
        EXPECT_TRUE(says(r, "start again with -b")) << r.err;
        EXPECT_FALSE(says(r, "step 2: 100%")) << "the rest of the firmware should not have gone:\n" << r.err;
        EXPECT_FALSE(says(r, kVerifying)) << r.err;
    }
}

TEST_F(UploaderSignals, SignalInTheVerdictWaitEndsTheWait)
{
    // The machine never answers: only the signal ends the two-minute wait (2.4 s at this speed).
    ChildControl control;
    control.signals = {{kVerifying, SIGINT}};
    const ChildRun r = run({"--simulate=no-verdict", "--sim-speed=50", file("fw.hex")}, control);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(says(r, "no longer waiting for the verdict")) << r.err;
    EXPECT_TRUE(says(r, "the machine finishes checking the firmware and restarts by itself")) << r.err;
    // The machine is not in its loader: no advice to start again in boot mode 7.
    EXPECT_FALSE(says(r, "-b")) << r.err;
    EXPECT_FALSE(says(r, "did not report the result")) << "the wait should not have run out:\n" << r.err;
}

TEST_F(UploaderSignals, ASecondSignalEndsTheProgramAtOnce)
{
    // In real time a piece of step 1 takes about a second. The first signal comes 0.3 s into it (sent
    // at once, it could come before the program's last look before the piece, which ends the update
    // at once), the second at once after it: both inside the piece even on a busy machine.
    ChildControl control;
    control.signals = {{"Uploading, step 1", SIGINT, 300ms}, {"stopping after this piece", SIGTERM}};
    const ChildRun r = run({"--simulate=loader", "-b", file("big.bin"), file("fw.hex")}, control);
    ASSERT_FALSE(r.killed);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(says(r, "stopped at once")) << r.err;
    EXPECT_TRUE(says(r, "-b (boot mode 7)")) << r.err;
    EXPECT_FALSE(says(r, "HW: 0003")) << r.err;
}

TEST_F(UploaderSignals, ASecondSignalStillKeepsTheLogsRecordOnce)
{
    ChildControl control;
    control.signals = {{"Uploading, step 1", SIGINT, 300ms}, {"stopping after this piece", SIGTERM}};
    const ChildRun r =
        run({"--simulate=loader", "--log", file("updates.jsonl"), "-b", file("big.bin"), file("fw.hex")}, control);
    ASSERT_FALSE(r.killed);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(says(r, "stopped at once")) << r.err;
    std::ifstream in(file("updates.jsonl"));
    std::vector<std::string> records;
    for (std::string line; std::getline(in, line);)
        records.push_back(line);
    ASSERT_EQ(records.size(), 1u) << r.err;
    const auto record = nqv::test::jsonObject(records[0]);
    ASSERT_TRUE(record) << records[0];
    EXPECT_EQ(record->at("result"), "interrupted");
}

TEST_F(UploaderSignals, ASecondSignalWhileSearchingEndsWithTheSignalsStatus)
{
    // The first is taken at the next slice of the search; the second, sent at once after it, may come
    // first or not: either way the program ends as interrupted before the update, with 128 + SIGINT.
    ChildControl control;
    control.signals = {{"Searching", SIGINT}, {"Searching", SIGINT}};
    const ChildRun r = run({"--simulate=none", "--wait", "60", file("fw.hex")}, control);
    EXPECT_EQ(r.exitStatus, 130) << r.err;
    EXPECT_TRUE(says(r, "interrupted")) << r.err;
}

struct IgnoredRow {
    const char* what;
    const char* trapped; // the shell's name of the signal it ignores before it starts the program
    int signal;
};

void PrintTo(const IgnoredRow& row, std::ostream* os) { *os << row.what; }

class SignalIgnoredAtStart : public UploaderSignals, public ::testing::WithParamInterface<IgnoredRow> {};

TEST_P(SignalIgnoredAtStart, StaysIgnoredWhileTheOthersStillStopTheUpdate)
{
    // The shell ignores the signal and then becomes the program, as nohup or a background job starts it.
    const IgnoredRow& row = GetParam();
    ChildControl control;
    control.signals = {{"Uploading, step 1", row.signal}, {"Uploading, step 2", SIGTERM}};
    const ChildRun r = nqv::test::runChildWith("/bin/sh",
                                               {"-c", std::string("trap '' ") + row.trapped + "; exec \"$0\" \"$@\"",
                                                NQV_UPLOAD_PATH, "--simulate", "--sim-speed=10", file("big.hex")},
                                               control, kChildBound);
    ASSERT_FALSE(r.killed);
    EXPECT_EQ(r.signal, 0);
    EXPECT_TRUE(says(r, "HW: 0003")) << "the ignored signal should not have stopped step 1:\n" << r.err;
    // SIGTERM, still watched, stops step 2 at its next piece.
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(says(r, "stopping after this piece")) << r.err;
    EXPECT_FALSE(says(r, kVerifying)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalIgnoredAtStart,
                         ::testing::Values(IgnoredRow{"a hang-up under nohup", "HUP", SIGHUP},
                                           IgnoredRow{"Ctrl-C in a background job", "INT", SIGINT}));

} // namespace
