// What a person is told when the machine is there but its serial device cannot be opened.
#include "link/linux/OpenProblem.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace nqv {
namespace {

TEST(OpenProblem, Texts)
{
    struct Case {
        const char* what;
        OpenFailure failure;
        std::vector<std::string> says;
        std::vector<std::string> doesNotSay;
    };
    const Case cases[] = {
        {"not in the group",
         {"/dev/ttyUSB0", EACCES, "dialout", false, false},
         {"Permission denied on /dev/ttyUSB0", "sudo usermod -aG dialout $USER", "log out and in again", kUdevRuleName},
         {}},
        {"node of another group",
         {"/dev/ttyUSB0", EACCES, "uucp", false, false},
         {"sudo usermod -aG uucp $USER"},
         {"dialout"}},
        {"group unknown", {"/dev/ttyUSB0", EPERM, "", false, false}, {"sudo usermod -aG dialout $USER"}, {}},
        {"added but not logged in again",
         {"/dev/ttyUSB0", EACCES, "dialout", false, true},
         {"Permission denied on /dev/ttyUSB0", "log out and in again"},
         {"usermod"}},
        {"held by another program",
         {"/dev/ttyUSB1", EBUSY, "dialout", true, true},
         {"/dev/ttyUSB1 is in use by another program", "fuser -v /dev/ttyUSB1"},
         {"Permission"}},
        {"not a tty", {"/tmp/file", ENOTTY, "", false, false}, {"/tmp/file is not a serial device"}, {}},
        {"something else", {"/dev/ttyUSB0", EIO, "", false, false}, {"Cannot open /dev/ttyUSB0"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = describeOpenFailure(c.failure);
        for (const auto& s : c.says)
            EXPECT_NE(text.find(s), std::string::npos) << text << "\n  lacks: " << s;
        for (const auto& s : c.doesNotSay)
            EXPECT_EQ(text.find(s), std::string::npos) << text << "\n  should not say: " << s;
    }
}

} // namespace
} // namespace nqv
