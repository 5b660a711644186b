// nqv-upload run as a process against a pseudo-terminal named with --port, the simulated machine on
// the far end: what the program does to the port and its standard streams, seen from outside.
#include "tests/cli/posix/ChildControl.h"
#include "tests/linux/PtyPeer.h"
#include "tests/support/HexFile.h"
#include "tests/support/TestPlatform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace nqv::test {
namespace {

constexpr std::chrono::seconds kChildBound{30};

class UploaderOnAPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempDir("nqv-pty-process-");
        // A small support image of its own and a small firmware keep a run at the real line rate short.
        std::ofstream(m_dir / "support.bin", std::ios::binary) << std::string(300, 'Z');
        m_firmware = intelHex(256);
        std::ofstream(m_dir / "fw.hex", std::ios::binary) << m_firmware;
        std::ofstream(m_dir / "big.hex", std::ios::binary) << intelHex(4096);
    }
    void TearDown() override
    {
        if (m_mine >= 0)
            ::close(m_mine);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // A machine in its loader (boot mode 7) on a new pty; the test keeps a descriptor of its own open
    // on the program's side, as a terminal or another program would.
    PtyPeer& plug(sim::MachineOptions options = {})
    {
        options.startInLoader = true;
        options.supportImageSize = 301; // with the leading "A"
        m_peer.emplace(m_clock, options);
        m_mine = ::open(m_peer->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(m_mine, 0);
        return *m_peer;
    }

    ChildRun runOnPort(const std::string& firmware, const ChildControl& control = {})
    {
        return runChildWith(NQV_UPLOAD_PATH,
                            {"--driver=tty", "--port", m_peer->slavePath(), "--wait", "5", "-b",
                             (m_dir / "support.bin").string(), (m_dir / firmware).string()},
                            control, kChildBound);
    }

    SteadyClock m_clock;
    fs::path m_dir;
    std::string m_firmware;
    std::optional<PtyPeer> m_peer;
    int m_mine = -1;
};

// A terminal as a person uses it: line editing, echo, signals, 9600 baud.
void expectSameSettings(const termios& a, const termios& b)
{
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
    EXPECT_EQ(std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc), 0);
}

struct LeaveRow {
    const char* what;
    std::optional<int> step1ErrorDigit;
    const char* firmware;
    std::vector<ChildControl::Signal> signals;
    int exitStatus;
    const char* said;
    std::optional<sim::Fault> fault = std::nullopt;
};

void PrintTo(const LeaveRow& row, std::ostream* os) { *os << row.what; }

class PortLeftAsFound : public UploaderOnAPty, public ::testing::WithParamInterface<LeaveRow> {};

TEST_P(PortLeftAsFound, SettingsAndTheExclusiveClaimAreGivenBack)
{
    const LeaveRow& row = GetParam();
    sim::MachineOptions options;
    options.step1ErrorDigit = row.step1ErrorDigit;
    options.fault = row.fault;
    plug(options);
    const termios cooked = cookedSettings(m_mine);
    ASSERT_EQ(tcsetattr(m_mine, TCSANOW, &cooked), 0);
    termios before{};
    tcgetattr(m_mine, &before);

    ChildControl control;
    control.signals = row.signals;
    const ChildRun r = runOnPort(row.firmware, control);
    ASSERT_FALSE(r.killed) << r.err;
    EXPECT_EQ(r.exitStatus, row.exitStatus) << r.err;
    EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;

    termios after{};
    ASSERT_EQ(tcgetattr(m_mine, &after), 0);
    expectSameSettings(before, after);
    EXPECT_FALSE(claimedExclusively(m_mine)) << "the tty is still claimed exclusively";
}

const LeaveRow kLeaveRows[] = {
    {"after a successful update", std::nullopt, "fw.hex", {}, 0, "Update process is complette."},
    {"after a failed update", 1, "fw.hex", {}, 1, "Wrong HW version"},
    {"after a signal in step 2",
     std::nullopt,
     "big.hex",
     {{"Uploading, step 2", SIGINT}},
     1,
     "stopping after this piece"},
    {"after a second signal ended it at once",
     std::nullopt,
     "big.hex",
     // The echo stops inside the first piece, which the program would end only after 5 s of
     // silence: the first signal comes a second into it (sent at once, it could come before the
     // program's last look before the piece, which ends the update at once), the second at once.
     {{"Uploading, step 2", SIGINT, 1000ms}, {"stopping after this piece", SIGTERM}},
     1,
     "stopped at once",
     sim::Fault{.at = sim::Moment::Step2Echo, .kind = sim::Fault::Silence}},
};

INSTANTIATE_TEST_SUITE_P(Runs, PortLeftAsFound, ::testing::ValuesIn(kLeaveRows));

class ClosedStream : public UploaderOnAPty, public ::testing::WithParamInterface<int> {};

TEST_P(ClosedStream, OnlyTheProtocolReachesTheMachine)
{
    // Started with 0, 1 or 2 closed, the port must not take that number: the program's messages
    // (on 2) would go down the line ahead of the support image.
    PtyPeer& peer = plug();
    ChildControl control;
    control.closedStreams = {GetParam()};
    const ChildRun r = runOnPort("fw.hex", control);
    peer.stop();
    ASSERT_FALSE(r.killed);
    EXPECT_EQ(r.exitStatus, 0) << r.err;

    const sim::SimMachine& m = peer.machine();
    std::string received;
    for (const auto& b : m.received())
        received.push_back(char(b.value));
    const std::string staged = "A" + std::string(300, 'Z');
    EXPECT_EQ(received, staged + m_firmware) << "the machine got more than the protocol";
    EXPECT_EQ(std::string(m.firmware().begin(), m.firmware().end()), m_firmware);
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStream, ::testing::Values(0, 1, 2));

// What the program refuses at its start reaches no machine: the one on the port, running its
// firmware, sees not a byte (a reset would begin with one), and the port is not even opened.
TEST_F(UploaderOnAPty, ARefusedStartSendsTheMachineNothing)
{
    PtyPeer& peer = m_peer.emplace(m_clock, sim::MachineOptions{});
    const std::string hex = intelHex(256); // 16 records of 45 bytes, then the end record
    std::ofstream(m_dir / "cut.hex", std::ios::binary) << hex.substr(0, 7 * 45 + 30);
    std::string badSum = hex;
    badSum[4 * 45 + 42] = badSum[4 * 45 + 42] == '0' ? '1' : '0';
    std::ofstream(m_dir / "badsum.hex", std::ios::binary) << badSum;
    std::ofstream(m_dir / "noend.hex", std::ios::binary) << hex.substr(0, 16 * 45);
    struct Row {
        std::vector<std::string> args;
        const char* said;
    };
    const std::vector<Row> rows = {
        {{"cut.hex"}, "is not valid Intel HEX: line 8: "},
        {{"badsum.hex"}, "is not valid Intel HEX: line 5: checksum"},
        {{"noend.hex"}, "is not valid Intel HEX: line 16: the file ends without an end-of-file record"},
        {{"-x", "fw.hex"}, "\"-x\": unknown switch"},
        {{"-b", "115200", "fw.hex"}, "not a baud rate"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.said);
        std::vector<std::string> args = {"--driver=tty", "-p", m_peer->slavePath(), "--wait", "5"};
        for (const std::string& a : row.args)
            args.push_back(a.ends_with(".hex") ? (m_dir / a).string() : a);
        const ChildRun r = runChildWith(NQV_UPLOAD_PATH, args, {}, kChildBound);
        ASSERT_FALSE(r.killed);
        EXPECT_EQ(r.exitStatus, 2) << r.err;
        EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
    }
    peer.stop();
    EXPECT_TRUE(peer.machine().received().empty()) << "bytes reached the machine";
}

TEST(UploaderPortCheck, APortThatIsNoTerminalIsRefusedAtOnce)
{
    const fs::path dir = makeTempDir("nqv-not-a-tty-");
    std::ofstream(dir / "file") << "x";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    std::ofstream(dir / "fw.hex", std::ios::binary) << intelHex(16);
    for (const fs::path& port :
         {fs::path("/dev/null"), fs::path("/dev/zero"), dir / "file", dir / "fifo", dir / "folder"}) {
        SCOPED_TRACE(port);
        // A wait far beyond the child's bound: a program that waited for the port would be killed.
        const ChildRun r = runChildWith(
            NQV_UPLOAD_PATH, {"--driver=tty", "--wait", "3600", "--port", port.string(), (dir / "fw.hex").string()}, {},
            kChildBound);
        EXPECT_FALSE(r.killed) << "not after the whole --wait";
        EXPECT_EQ(r.exitStatus, 2) << r.err;
        EXPECT_NE(r.err.find("is not a serial port"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\"" + port.string() + "\""), std::string::npos) << r.err;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST_F(UploaderOnAPty, AForcedExitOfTheStationGivesBackAllTwelvePorts)
{
    // Twelve machines in their loaders, each with a descriptor of the test's own on its pty. A large
    // support image keeps every update in step 1 (about 8 s at 38,400 baud) when the last one begins.
    constexpr int kPorts = 12;
    std::ofstream(m_dir / "large.bin", std::ios::binary) << std::string(30000, 'Z');
    sim::MachineOptions options;
    options.startInLoader = true;
    options.supportImageSize = 30001; // with the leading "A"
    std::vector<std::unique_ptr<PtyPeer>> peers;
    std::vector<int> mine;
    std::vector<termios> before(kPorts);
    std::vector<std::string> args{
        "--station", "--driver=tty", "--count", std::to_string(kPorts), "-b", (m_dir / "large.bin").string()};
    for (int i = 0; i < kPorts; ++i) {
        peers.push_back(std::make_unique<PtyPeer>(m_clock, options));
        const int fd = ::open(peers.back()->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        mine.push_back(fd);
        const termios cooked = cookedSettings(fd);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &cooked), 0);
        ASSERT_EQ(tcgetattr(fd, &before[i]), 0);
        args.insert(args.end(), {"--port", peers.back()->slavePath()});
    }
    args.push_back((m_dir / "fw.hex").string());

    // The first signal once every machine is in step 1 (the updates open their ports in threads of
    // their own, in no set order; signal 0 only waits for its text), the second at once: the
    // forced exit.
    ChildControl control;
    for (const auto& p : peers)
        control.signals.push_back({p->slavePath() + ": step 1", 0});
    control.signals.push_back({"", SIGINT});
    control.signals.push_back({"", SIGTERM});
    const ChildRun r = runChildWith(NQV_UPLOAD_PATH, args, control, kChildBound);
    for (auto& p : peers)
        p->stop();
    ASSERT_FALSE(r.killed) << r.err;
    EXPECT_EQ(r.signal, 0) << r.err;
    for (auto& p : peers)
        EXPECT_TRUE(p->machine().firmware().empty()) << "the station should have ended in step 1:\n" << r.err;

    for (int i = 0; i < kPorts; ++i) {
        SCOPED_TRACE(peers[i]->slavePath());
        termios after{};
        ASSERT_EQ(tcgetattr(mine[i], &after), 0);
        expectSameSettings(before[i], after);
        EXPECT_FALSE(claimedExclusively(mine[i])) << "the tty is still claimed exclusively";
        ::close(mine[i]);
    }
}

TEST_F(UploaderOnAPty, AStationTriesABusyPortAgainUntilItIsFree)
{
    // Another program holds the port when the station starts, and lets it go after the station's
    // first wait for the machine (10 s) is over.
    PtyPeer& peer = plug();
    ASSERT_EQ(::flock(m_mine, LOCK_EX | LOCK_NB), 0);
    std::thread holder([this] {
        std::this_thread::sleep_for(12s);
        ::flock(m_mine, LOCK_UN);
    });
    const ChildRun r = runChildWith(NQV_UPLOAD_PATH,
                                    {"--station", "--driver=tty", "--count", "1", "--port", peer.slavePath(), "-b",
                                     (m_dir / "support.bin").string(), (m_dir / "fw.hex").string()},
                                    {}, kChildBound);
    holder.join();
    peer.stop();
    ASSERT_FALSE(r.killed) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not-opened"), std::string::npos) << r.err;
    EXPECT_FALSE(peer.machine().firmware().empty()) << r.err;
}

TEST_F(UploaderOnAPty, AStationTakesTwoNamesOfOnePortForOneMachine)
{
    PtyPeer& peer = plug();
    const fs::path link = m_dir / "by-id-link";
    fs::create_symlink(peer.slavePath(), link);
    // --count 2 could never be reached by one machine.
    const ChildRun refused =
        runChildWith(NQV_UPLOAD_PATH,
                     {"--station", "--driver=tty", "--count", "2", "--port", link.string(), "--port", peer.slavePath(),
                      "-b", (m_dir / "support.bin").string(), (m_dir / "fw.hex").string()},
                     {}, kChildBound);
    ASSERT_FALSE(refused.killed) << refused.err;
    EXPECT_EQ(refused.exitStatus, 2) << refused.err;
    // Without --count: updated once, and the second name is said to be the same port.
    ChildControl control;
    control.signals = {{": updated (exit status 0)", SIGINT}};
    const ChildRun r = runChildWith(NQV_UPLOAD_PATH,
                                    {"--station", "--driver=tty", "--port", link.string(), "--port", peer.slavePath(),
                                     "-b", (m_dir / "support.bin").string(), (m_dir / "fw.hex").string()},
                                    control, kChildBound);
    peer.stop();
    ASSERT_FALSE(r.killed) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("is the same port as"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unable to reset"), std::string::npos) << r.err;
    EXPECT_FALSE(peer.machine().firmware().empty());
}

TEST(UploaderPortCheck, AStationRefusesAPortThatIsNoTerminalAtOnce)
{
    const fs::path dir = makeTempDir("nqv-station-not-a-tty-");
    std::ofstream(dir / "fw.hex", std::ios::binary) << intelHex(16);
    for (const fs::path& port : {fs::path("/etc/passwd"), dir}) {
        SCOPED_TRACE(port);
        const ChildRun r = runChildWith(
            NQV_UPLOAD_PATH, {"--station", "--driver=tty", "--port", port.string(), (dir / "fw.hex").string()}, {},
            kChildBound);
        EXPECT_FALSE(r.killed);
        EXPECT_EQ(r.exitStatus, 2) << r.err;
        EXPECT_NE(r.err.find("is not a serial port"), std::string::npos) << r.err;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Lines of `text` that hold `part`.
std::vector<std::string> linesWith(const std::string& text, const std::string& part)
{
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.find(part) != std::string::npos)
            found.push_back(line);
        at = end + 1;
    }
    return found;
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(UploaderOnAPty, AStationEndedAtOnceStillAccountsForEveryMachine)
{
    // Three machines: the first is updated at once; the two others fall silent in step 1 (the
    // program would give up after 5 s), and are cut short there by a second signal.
    sim::MachineOptions quick;
    quick.startInLoader = true;
    quick.supportImageSize = 301; // with the leading "A"
    sim::MachineOptions stalled = quick;
    stalled.fault = sim::Fault{.at = sim::Moment::Step1Echo, .kind = sim::Fault::Silence};
    std::vector<std::unique_ptr<PtyPeer>> peers;
    peers.push_back(std::make_unique<PtyPeer>(m_clock, quick));
    peers.push_back(std::make_unique<PtyPeer>(m_clock, stalled));
    peers.push_back(std::make_unique<PtyPeer>(m_clock, stalled));
    const fs::path log = m_dir / "station.log";
    std::vector<std::string> args{
        "--station", "--driver=tty", "--json", "--log", log.string(), "-b", (m_dir / "support.bin").string()};
    for (const auto& p : peers)
        args.insert(args.end(), {"--port", p->slavePath()});
    args.push_back((m_dir / "fw.hex").string());

    ChildControl control;
    control.signals = {{peers[0]->slavePath() + ": updated", SIGINT}, {"", SIGTERM}};
    const ChildRun r = runChildWith(NQV_UPLOAD_PATH, args, control, kChildBound);
    for (auto& p : peers)
        p->stop();
    ASSERT_FALSE(r.killed) << r.err;
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitStatus, 1) << "a machine was touched: not 130\n" << r.err;
    EXPECT_FALSE(peers[0]->machine().firmware().empty());

    const std::string records = fileText(log);
    for (const auto& p : peers) {
        SCOPED_TRACE(p->slavePath());
        const std::string place = "\"place\":\"" + p->slavePath() + "\"";
        // Exactly once each, the machine whose result was being written as the signal came too.
        EXPECT_EQ(linesWith(records, place).size(), 1u) << records;
        const auto results = linesWith(r.out, "\"event\":\"result\"");
        const auto inOut = std::size_t(std::count_if(
            results.begin(), results.end(), [&](const std::string& l) { return l.find(place) != std::string::npos; }));
        EXPECT_EQ(inOut, 1u) << r.out;
    }
    EXPECT_EQ(linesWith(records, "\"result\":\"interrupted\"").size(), 2u) << records;
    const auto summary = linesWith(r.out, "\"event\":\"summary\"");
    ASSERT_EQ(summary.size(), 1u) << r.out;
    EXPECT_NE(summary[0].find("\"updated\":1"), std::string::npos) << summary[0];
    EXPECT_NE(summary[0].find("\"failed\":2"), std::string::npos) << summary[0];
    EXPECT_NE(summary[0].find("\"exit_status\":1"), std::string::npos) << summary[0];
    // Every line on standard output is whole.
    for (const auto& line : linesWith(r.out, ""))
        EXPECT_TRUE(line.front() == '{' && line.back() == '}') << line;
    // The forced exit names the machines it leaves in their loader.
    const auto said = linesWith(r.err, "stopped at once");
    ASSERT_EQ(said.size(), 1u) << r.err;
    EXPECT_NE(said[0].find(peers[1]->slavePath()), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(peers[2]->slavePath()), std::string::npos) << said[0];
    EXPECT_EQ(said[0].find(peers[0]->slavePath()), std::string::npos) << said[0];
}

} // namespace
} // namespace nqv::test
