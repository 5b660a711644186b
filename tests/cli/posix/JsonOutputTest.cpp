// --json where standard output does not simply take every line: a full disk (/dev/full, a file that
// may not grow), a pipe set non-blocking by whoever shares it. Every line that is there is whole,
// every line that is not is said on standard error, and a run that would end 0 ends 4.
#include "tests/support/JsonLine.h"
#include "tests/support/TestPlatform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace nqv::test {
namespace {

struct UploadRun {
    int exitStatus = -1;
    std::string out; // what a pipe for standard output carried
    std::string err;
};

// Runs nqv-upload with standard output on `outFd` (or a pipe of its own when -1, read a line at a
// time `readGap` apart) and `fileLimit` bytes as the largest file it may write (0: none).
UploadRun runUpload(const std::vector<std::string>& args, int outFd, bool nonBlocking,
                    std::chrono::milliseconds readGap, rlim_t fileLimit = 0)
{
    int err[2], out[2] = {-1, -1};
    if (::pipe2(err, O_CLOEXEC) != 0 || (outFd < 0 && ::pipe2(out, O_CLOEXEC) != 0))
        return {};
    if (outFd < 0 && nonBlocking)
        ::fcntl(out[1], F_SETFL, O_NONBLOCK); // the open file, which the child shares
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd >= 0 ? outFd : out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (fileLimit) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(NQV_UPLOAD_PATH)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(NQV_UPLOAD_PATH, argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    if (out[1] >= 0)
        ::close(out[1]);
    UploadRun run;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    bool errOpen = true, outOpen = out[0] >= 0;
    while ((errOpen || outOpen) && std::chrono::steady_clock::now() < deadline) {
        pollfd p[2] = {{err[0], POLLIN, 0}, {out[0], POLLIN, 0}};
        if (::poll(p, outOpen ? 2 : 1, 100) <= 0)
            continue;
        char buf[4096];
        if (p[0].revents) {
            const ssize_t n = ::read(err[0], buf, sizeof buf);
            if (n <= 0)
                errOpen = false;
            else
                run.err.append(buf, std::size_t(n));
        }
        if (outOpen && p[1].revents) {
            // A slow reader: one small read, then a pause.
            const ssize_t n = ::read(out[0], buf, 256);
            if (n <= 0)
                outOpen = false;
            else
                run.out.append(buf, std::size_t(n));
            std::this_thread::sleep_for(readGap);
        }
    }
    if (errOpen || outOpen)
        ::kill(pid, SIGKILL);
    ::close(err[0]);
    if (out[0] >= 0)
        ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    return run;
}

// The events of a stream in which every line must be one whole JSON object.
std::vector<std::string> eventNames(const std::string& out)
{
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto f = JsonReader(line).object();
        EXPECT_TRUE(f.has_value()) << "not one whole JSON object: " << line;
        if (f)
            names.push_back(f->at("event"));
    }
    EXPECT_TRUE(out.empty() || out.back() == '\n') << "the last line is cut";
    return names;
}

const std::vector<std::string> kOneMachine = {"--simulate", "--sim-speed=20", "--json", NQV_EXAMPLE_FIRMWARE};
const std::vector<std::string> kStation = {"--station", "--simulate=station:2", "--count", "2", "--sim-speed=20",
                                           "--json",    NQV_EXAMPLE_FIRMWARE};

TEST(JsonOutput, LinesAFullDiskCannotTakeAreSaidAndTheEndIs4)
{
    for (const auto& args : {kOneMachine, kStation}) {
        SCOPED_TRACE(args[0]);
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        const UploadRun r = runUpload(args, full, false, 0ms);
        ::close(full);
        EXPECT_EQ(r.exitStatus, 4) << r.err;
        EXPECT_NE(r.err.find("--json lines to standard output: No space left on device"), std::string::npos) << r.err;
    }
}

// A file that may grow to a few lines only: the lines in it are whole, none continues a torn one.
TEST(JsonOutput, AFileThatFillsUpHoldsOnlyWholeLines)
{
    const fs::path dir = makeTempDir("nqv-json-full-");
    for (const rlim_t room : {rlim_t(300), rlim_t(700), rlim_t(1100)}) {
        SCOPED_TRACE(room);
        const fs::path file = dir / ("out-" + std::to_string(room));
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const UploadRun r = runUpload(kOneMachine, fd, false, 0ms, room);
        ::close(fd);
        EXPECT_EQ(r.exitStatus, 4) << r.err;
        std::ifstream in(file, std::ios::binary);
        const std::string out(std::istreambuf_iterator<char>(in), {});
        EXPECT_LE(out.size(), room);
        const auto names = eventNames(out);
        EXPECT_FALSE(names.empty());
        EXPECT_NE(r.err.find("--json line"), std::string::npos) << r.err;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// A standard output set non-blocking (by a shell or a program sharing it) and read slowly: nothing is
// lost, the result and the summary come, and the end is the run's own.
TEST(JsonOutput, ANonBlockingOutputReadSlowlyGetsEveryLine)
{
    for (const auto& args : {kOneMachine, kStation}) {
        SCOPED_TRACE(args[0]);
        const UploadRun r = runUpload(args, -1, true, 5ms);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        const auto names = eventNames(r.out);
        const bool station = args[0] == "--station";
        EXPECT_EQ(std::count(names.begin(), names.end(), "result"), station ? 2 : 1) << r.out;
        if (station) {
            EXPECT_EQ(names.back(), "summary") << r.out;
        } else {
            EXPECT_EQ(names.back(), "result") << r.out;
        }
        EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("not read"), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace nqv::test
