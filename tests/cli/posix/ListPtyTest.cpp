// --list with --port: the serial device named is listed while it exists, and said to be the machine only
// from a serial number read (a PC's own UART or a pseudo-terminal has none).
#include "tests/cli/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

TEST(ListPort, APseudoTerminalNamedByPortIsListedButNotSaidToBeTheMachine)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string path = ptsname(master);
    const auto run = nqv::test::runChild(NQV_UPLOAD_PATH, {"--list", "--json", "--driver=tty", "--port", path}, {},
                                         std::chrono::seconds(30), {});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("\"place\":\"" + path + "\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"serial\":null"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"machine\":null"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"opens\":true"), std::string::npos) << run.out;

    const auto text = nqv::test::runChild(NQV_UPLOAD_PATH, {"--list", "--driver=tty", "--port", path}, {},
                                          std::chrono::seconds(30), {});
    EXPECT_NE(text.out.find("  serial:      (cannot be read)\n  machine:     not known"), std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("yes (serial number NQV4)"), std::string::npos) << text.out;

    close(master);

    // Gone: nothing attached, and still exit 0.
    const auto gone = nqv::test::runChild(NQV_UPLOAD_PATH, {"--list", "--driver=tty", "--port", path + "-gone"}, {},
                                          std::chrono::seconds(30), {});
    EXPECT_EQ(gone.exitStatus, 0) << gone.err;
    EXPECT_EQ(gone.out, "no FTDI converter attached\n");
}

} // namespace
