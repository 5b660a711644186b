// What a person is told when the machine is there but its serial device cannot be opened.
#include "link/linux/OpenProblem.h"

#include "tests/support/HexFile.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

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
        {"held by a program we can name",
         {"/dev/ttyUSB1", EBUSY, "dialout", true, true, "PID 4242 (minicom)"},
         {"/dev/ttyUSB1 is in use by PID 4242 (minicom)"},
         {"another program", "fuser"}},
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

// A group other than root's that this process may give a file to: its own, or (as root) any other.
std::optional<gid_t> aGroupToGive()
{
    if (getegid() != 0)
        return getegid();
    if (geteuid() != 0)
        return std::nullopt;
    setgrent();
    std::optional<gid_t> found;
    while (const group* g = getgrent())
        if (g->gr_gid != 0) {
            found = g->gr_gid;
            break;
        }
    endgrent();
    return found;
}

// The group named is the one that owns the node, read from the node itself; a node its group cannot
// use names none, and the advice stays the usual one.
TEST(OpenProblem, NamesTheGroupThatOwnsTheNode)
{
    const auto gid = aGroupToGive();
    if (!gid)
        GTEST_SKIP() << "no group other than root's to give a file to";
    const group* g = getgrgid(*gid);
    ASSERT_NE(g, nullptr);
    const std::string name = g->gr_name;

    const test::TempDir dir;
    const std::string node = dir.write("ttyUSB0", "");
    ASSERT_EQ(chown(node.c_str(), uid_t(-1), *gid), 0);
    struct Row {
        mode_t mode;
        std::string group; // as withGroupFacts finds it
    };
    for (const Row& row : {Row{0660, name}, Row{0600, ""}, Row{0620, ""}}) {
        SCOPED_TRACE(row.mode);
        ASSERT_EQ(chmod(node.c_str(), row.mode), 0);
        const OpenFailure f = withGroupFacts({.path = node, .error = EACCES, .nodeGroup = ""});
        EXPECT_EQ(f.nodeGroup, row.group);
        const std::string text = describeOpenFailure(f);
        const std::string advised = row.group.empty() ? "dialout" : row.group;
        EXPECT_NE(text.find("the " + advised + " group"), std::string::npos) << text;
    }
}

} // namespace
} // namespace nqv
