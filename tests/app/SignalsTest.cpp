// The window program as a process on Linux, offscreen: SIGINT, SIGTERM and SIGHUP before and during an
// update end it as they end the console program. Against the simulated machine.
#include "tests/support/HexFile.h"
#include "tests/support/TestPlatform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct WindowRun {
    int exitStatus = -1; // -1 when it did not exit normally
    int signal = 0;
    std::string err;
};

bool catches(pid_t pid, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// Starts the window with `args`; once it handles the signals (and `ready` holds, when given), waits
// `after` and sends `signals`, `gap` apart; then reads standard error until the program ends (killed
// after 40 s).
// `display`: an X display to show the window on (QT_QPA_PLATFORM=xcb) instead of offscreen, and
// `act` what to do to it instead of the signals.
WindowRun runWindow(const std::vector<std::string>& args, std::chrono::milliseconds after,
                    const std::vector<int>& signals, std::chrono::milliseconds gap = 0ms,
                    const std::function<bool()>& ready = {}, const std::string& display = {},
                    const std::function<void()>& act = {})
{
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], STDERR_FILENO);
        ::setenv("QT_QPA_PLATFORM", display.empty() ? "offscreen" : "xcb", 1);
        if (!display.empty())
            ::setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(NQV_UPLOADER_PATH)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(NQV_UPLOADER_PATH, argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    WindowRun run;
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    auto readFor = [&](std::chrono::milliseconds span) {
        // Reads what comes within `span`; false once the stream has ended.
        const auto until = std::min(deadline, std::chrono::steady_clock::now() + span);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return true;
            pollfd p{err[0], POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(err[0], buf, sizeof buf);
            if (n <= 0)
                return false;
            run.err.append(buf, std::size_t(n));
        }
    };
    bool open = true;
    while (open && !(catches(pid, SIGTERM) && (!ready || ready())) && std::chrono::steady_clock::now() < deadline)
        open = readFor(20ms);
    if (open)
        open = readFor(after);
    if (act)
        act();
    for (std::size_t i = 0; i < signals.size(); ++i) {
        if (i > 0 && gap > 0ms)
            std::this_thread::sleep_for(gap);
        ::kill(pid, signals[i]);
    }
    while (open && std::chrono::steady_clock::now() < deadline)
        open = readFor(100ms);
    if (open)
        ::kill(pid, SIGKILL);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

class WindowSignals : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = nqv::test::makeTempDir("nqv-window-signals-");
        std::ofstream(s_dir / "fw.hex", std::ios::binary) << nqv::test::intelHex(1024);
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(s_dir, ec);
    }
    static std::string firmware() { return (s_dir / "fw.hex").string(); }
    static fs::path s_dir;
};

fs::path WindowSignals::s_dir;

bool says(const WindowRun& run, const std::string& text) { return run.err.find(text) != std::string::npos; }

TEST_F(WindowSignals, BeforeTheUpdateASignalEndsTheProgramWithItsStatus)
{
    struct Row {
        int signal;
        int exitStatus;
    };
    for (const Row row : {Row{SIGINT, 130}, Row{SIGTERM, 143}, Row{SIGHUP, 129}}) {
        SCOPED_TRACE(row.signal);
        const WindowRun r = runWindow({"--simulate=none", firmware()}, 0ms, {row.signal});
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.exitStatus, row.exitStatus) << r.err;
        EXPECT_TRUE(says(r, "nqv-uploader: interrupted")) << r.err;
    }
}

// The machine never gives its verdict: at four times the speed the update reaches that wait within
// about three seconds and then waits 32 s, and the signal comes inside the wait.
TEST_F(WindowSignals, DuringTheUpdateASignalStopsItAndTheProgramSaysWhereTheMachineIsAndEndsWith1)
{
    const WindowRun r = runWindow({"--simulate=no-verdict", "--sim-speed=4", firmware()}, 8s, {SIGTERM});
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(says(r, "stopping after this piece")) << r.err;
    EXPECT_TRUE(says(r, "the machine finishes checking the firmware and restarts by itself")) << r.err;
}

TEST_F(WindowSignals, AQtSwitchDoesNotTakeTheFirmwareFileAfterIt)
{
    // Qt would read "-style fw.hex" as a style named fw.hex: the update would never start.
    const WindowRun r = runWindow({"--simulate=no-verdict", "--sim-speed=4", "-style", firmware()}, 8s, {SIGTERM});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(says(r, "the machine finishes checking the firmware")) << r.err;
}

TEST_F(WindowSignals, ASecondSignalDuringTheUpdateEndsAtOnce)
{
    const WindowRun r = runWindow({"--simulate=no-verdict", "--sim-speed=4", firmware()}, 8s, {SIGINT, SIGINT});
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(says(r, "stopping after this piece")) << r.err;
}

// The station window ends on a signal as the console station does. Its one machine takes some 15 s
// at real speed; the signals come 4 s after the start, while it is reset or loaded.
TEST_F(WindowSignals, AStationWindowStopsItsUpdatesOnASignalAndEndsWith1)
{
    const std::string log = (s_dir / "once.log").string();
    const WindowRun r = runWindow({"--station", "--simulate=station:1", "--log", log, firmware()}, 4s, {SIGTERM});
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(says(r, "stopping the running updates")) << r.err;
    std::ifstream in(log);
    std::string record;
    std::getline(in, record);
    EXPECT_NE(record.find("\"result\":\"interrupted\""), std::string::npos) << record;
}

TEST_F(WindowSignals, ASecondSignalEndsTheStationWindowAtOnceWithTheRecordsOfTheMachinesItLeaves)
{
    const std::string log = (s_dir / "twice.log").string();
    const WindowRun r =
        runWindow({"--station", "--simulate=station:1", "--log", log, firmware()}, 4s, {SIGTERM, SIGTERM}, 50ms);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(says(r, "left waiting in their loader")) << r.err;
    EXPECT_TRUE(says(r, "sim-1")) << r.err;
    std::ifstream in(log);
    std::string record;
    std::getline(in, record);
    EXPECT_NE(record.find("\"result\":\"interrupted\""), std::string::npos) << record;
}

TEST_F(WindowSignals, ASignalAfterTheStationHasEndedClosesItsWindowWithTheStationsStatus)
{
    const std::string log = (s_dir / "ended.log").string();
    const auto recorded = [&] {
        std::ifstream in(log);
        std::string record;
        return std::getline(in, record) && !record.empty();
    };
    // At twenty times the speed the one update is over within a second or so; the station ends with it.
    const WindowRun r =
        runWindow({"--station", "--simulate=station:1", "--sim-speed=20", "--count", "1", "--log", log, firmware()},
                  500ms, {SIGTERM}, 0ms, recorded);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(says(r, "piece")) << r.err;
}

// An X server of the test's own (Xvfb), which the test can take away under the window.
class VirtualDisplay {
public:
    // On display `number`: one of its own far above the numbers other X servers on this machine
    // pick for themselves, which start at 0 (and whose lock files a cleaner of /tmp may remove).
    explicit VirtualDisplay(int number)
    {
        const std::string display = ":" + std::to_string(number);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 3);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The display's number, once the server listens; nothing when it could not take it.
        pollfd p{fds[0], POLLIN, 0};
        char buf[32] = {};
        if (::poll(&p, 1, 20000) > 0 && ::read(fds[0], buf, sizeof buf - 1) > 0)
            m_name = ":" + std::string(buf).substr(0, std::string(buf).find('\n'));
        ::close(fds[0]);
        // Said before it may take connections: wait until its socket does.
        const std::string socketPath = "/tmp/.X11-unix/X" + m_name.substr(1);
        for (int i = 0; i < 200 && !m_name.empty(); ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (up)
                break;
            std::this_thread::sleep_for(50ms);
        }
    }
    ~VirtualDisplay() { takeAway(); }
    const std::string& name() const { return m_name; }
    void takeAway()
    {
        if (m_pid > 0) {
            // As a server that ends: its sockets and lock go with it, for the next test's.
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// The window on an X server of its own that goes `after` into the run. A server that could not take
// its display, or whose display another server on this machine took before the window connected, is
// started again on another: only the window's start is tried again, never what it does after.
WindowRun runOnDisplayThatGoes(const std::vector<std::string>& args, std::chrono::milliseconds after)
{
    WindowRun r;
    for (int attempt = 0; attempt < 5; ++attempt) {
        VirtualDisplay x(200 + int((unsigned(::getpid()) * 31u + unsigned(attempt) * 97u) % 700u));
        if (x.name().empty())
            continue;
        r = runWindow(args, after, {}, 0ms, {}, x.name(), [&] { x.takeAway(); });
        if (r.err.find("could not connect to display") == std::string::npos)
            break;
    }
    return r;
}

// The X server goes 8 s into the updates (both machines, 1.5 s apart, are in theirs by then) (Qt: "The X11 connection
// broke", and exit(1)): the window ends through the forced exit as on a second signal, with the records of the machines
// it cut short, their names and the station's status.
TEST_F(WindowSignals, AStationWindowThatLosesItsDisplayEndsAsAForcedExitWithItsRecords)
{
    const std::string log = (s_dir / "display.log").string();
    const WindowRun r = runOnDisplayThatGoes({"--station", "--simulate=station:2", "--log", log, firmware()}, 8s);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(says(r, "left waiting in their loader")) << r.err;
    EXPECT_TRUE(says(r, "sim-1")) << r.err;
    EXPECT_TRUE(says(r, "sim-2")) << r.err;
    std::ifstream in(log);
    int interruptedRecords = 0;
    for (std::string record; std::getline(in, record);)
        interruptedRecords += record.find("\"result\":\"interrupted\"") != std::string::npos;
    EXPECT_EQ(interruptedRecords, 2) << r.err;
}

TEST_F(WindowSignals, AOneMachineWindowThatLosesItsDisplaySaysItsMachineWaitsInItsLoader)
{
    const WindowRun r = runOnDisplayThatGoes({"--simulate", firmware()}, 4s);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_TRUE(says(r, "-b (boot mode 7)")) << r.err;
}

} // namespace
