// Who holds a port: found in the processes' open files, as fuser finds it, without opening the port.
#include "link/linux/PortHolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace nqv {
namespace {

namespace fs = std::filesystem;

// A /proc of a few processes in a temporary folder: <pid>/fd/<n> links and <pid>/comm.
class FakeProc {
public:
    FakeProc()
    {
        char name[] = "/tmp/nqv-proc-XXXXXX";
        m_root = mkdtemp(name);
    }
    ~FakeProc()
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    void add(const std::string& pid, const std::string& comm, const std::vector<std::string>& files)
    {
        fs::create_directories(m_root / pid / "fd");
        std::ofstream(m_root / pid / "comm") << comm;
        int n = 0;
        for (const auto& f : files)
            fs::create_symlink(f, m_root / pid / "fd" / std::to_string(n++));
    }
    const fs::path& root() const { return m_root; }

private:
    fs::path m_root;
};

TEST(PortHolders, EveryOtherProcessWithThePortOpenIsNamedOnce)
{
    FakeProc proc;
    proc.add("100", "minicom\n", {"/dev/null", "/dev/ttyUSB0", "/dev/ttyUSB0"});
    proc.add("200", "screen\n", {"/dev/ttyUSB1"});
    proc.add("42", "cat\n", {"socket:[1234]", "/dev/ttyUSB0"});
    proc.add("300", "\x1b[31mred\n", {"/dev/ttyUSB0"}); // a name with a terminal's control sequence
    proc.add("400", "nqv-upload\n", {"/dev/ttyUSB0"});  // this process: its own open is no holder
    proc.add("self", "bash\n", {"/dev/ttyUSB0"});       // not a process number
    fs::create_directories(proc.root() / "500");        // fds not readable (gone meanwhile)

    const auto holders = portHolders(realFileTree(), "/dev/ttyUSB0", proc.root(), 400);
    EXPECT_EQ(holders, (std::vector<PortHolder>{{42, "cat"}, {100, "minicom"}, {300, "?[31mred"}}));
    EXPECT_EQ(holdersText(holders), "PID 42 (cat), PID 100 (minicom), PID 300 (?[31mred)");
    EXPECT_TRUE(portHolders(realFileTree(), "/dev/ttyUSB7", proc.root(), 400).empty());
    EXPECT_TRUE(portHolders(realFileTree(), "/dev/ttyUSB0", proc.root() / "missing", 400).empty());
}

// On the real /proc: a program that only reads the port (no lock, no exclusive claim) is seen.
TEST(PortHolders, AProgramReadingAFileIsSeenInTheRealProc)
{
    char name[] = "/tmp/nqv-held-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, name, O_RDONLY, 0);
    pid_t pid = 0;
    char sleepName[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleepName, seconds, nullptr};
    // The spawn returns once the child runs the program, its stdin already open.
    ASSERT_EQ(posix_spawnp(&pid, "sleep", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    const auto holders = portHolders(realFileTree(), name);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ::unlink(name);
    EXPECT_EQ(holders, (std::vector<PortHolder>{{int(pid), "sleep"}}));
}

} // namespace
} // namespace nqv
