// The forced exit (a second Ctrl-C) gives back every port the process holds, however many: a child
// process claims twelve ptys as an update claims its port, then is ended by two signals.
#include "link/linux/PortRegistry.h"
#include "link/linux/SerialLine.h"
#include "platform/Interrupt.h"
#include "tests/linux/Pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace nqv::test {
namespace {

constexpr int kPorts = 12;

void makeCooked(int fd)
{
    const termios t = cookedSettings(fd);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

// In the child: each port opened, saved, made raw and claimed, as the tty backend does, then the
// forced exit. Only async-signal-safe calls matter after the fork; this child runs no threads.
[[noreturn]] void claimAllAndForceExit(const std::vector<std::unique_ptr<PtyPair>>& ptys)
{
    platform::watchInterrupt();
    for (const auto& pty : ptys) {
        const int fd = ::open(pty->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        SavedLine saved{};
        if (fd < 0 || saveLine(fd, saved) != 0 || makeRawLine(fd) != 0 || claimExclusive(fd) != 0)
            ::_exit(3);
        registerOpenPort(fd, saved);
    }
    ::raise(SIGINT);  // noted only
    ::raise(SIGTERM); // the forced exit
    ::_exit(4);
}

TEST(PortRegistry, AForcedExitGivesBackEveryPortHoweverMany)
{
    std::vector<std::unique_ptr<PtyPair>> ptys;
    std::vector<int> mine;
    std::vector<termios> before(kPorts);
    for (int i = 0; i < kPorts; ++i) {
        ptys.push_back(std::make_unique<PtyPair>());
        const int fd = ::open(ptys.back()->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        mine.push_back(fd);
        makeCooked(fd);
        ASSERT_EQ(tcgetattr(fd, &before[i]), 0);
    }

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        claimAllAndForceExit(ptys);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << "3: a port could not be claimed; 4: no forced exit";

    for (int i = 0; i < kPorts; ++i) {
        SCOPED_TRACE("port " + std::to_string(i + 1));
        termios after{};
        ASSERT_EQ(tcgetattr(mine[i], &after), 0);
        EXPECT_EQ(after.c_iflag, before[i].c_iflag);
        EXPECT_EQ(after.c_oflag, before[i].c_oflag);
        EXPECT_EQ(after.c_cflag, before[i].c_cflag);
        EXPECT_EQ(after.c_lflag, before[i].c_lflag);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before[i]));
        EXPECT_EQ(std::memcmp(after.c_cc, before[i].c_cc, sizeof after.c_cc), 0);
        EXPECT_FALSE(claimedExclusively(mine[i])) << "still claimed exclusively";
        ::close(mine[i]);
    }
}

} // namespace
} // namespace nqv::test
