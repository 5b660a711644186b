// Which ttys are FTDI converters, and with which serial numbers, from a sysfs tree laid out as the
// kernel lays it out.
#include "link/linux/SysfsTty.h"
#include "tests/linux/FakeSysfs.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nqv {
namespace {

using test::FakeSysfs;

struct FolderCase {
    const char* what;
    const char* tty;
    std::optional<TtyDeviceRecord> expected;
};

TEST(SysfsTty, FolderToRecord)
{
    FakeSysfs sys;
    sys.addUsbTty("ttyUSB0", "0403", "NQV4\n");
    sys.addUsbTty("ttyUSB1", "0403", std::nullopt); // EEPROM without a serial string
    sys.addUsbTty("ttyUSB2", "0403", "\n");         // a serial string of blanks
    sys.addUsbTty("ttyUSB3", "067b", "NQV4\n");     // another maker's converter
    sys.addUsbTty("ttyUSB4", "0403", "  FT5XK2QA \n");
    sys.addUsbTty("ttyUSB6", "0403", " NQV4\n"); // blanks are part of the serial number
    sys.addUsbTty("ttyUSB7", "0403", "NQV4\r\n");
    sys.addUsbTty("ttyUSB8", "0403", "NQV4\nNQV4\n");
    sys.addUsbTty("ttyUSB5", "0403", "NQV4");     // no line end
    sys.addUsbTty("ttyUSB9", "0403", " NQV4 \n"); // blanks are part of the serial number
    sys.addPlatformTty("ttyS0");
    sys.addVirtualTty("tty1");

    const FolderCase cases[] = {
        {"FTDI converter", "ttyUSB0", TtyDeviceRecord{"ttyUSB0", 0x0403, "NQV4"}},
        {"no serial file", "ttyUSB1", TtyDeviceRecord{"ttyUSB1", 0x0403, std::nullopt}},
        {"blank serial", "ttyUSB2", TtyDeviceRecord{"ttyUSB2", 0x0403, std::nullopt}},
        {"not FTDI", "ttyUSB3", TtyDeviceRecord{"ttyUSB3", 0x067b, "NQV4"}},
        {"blanks around", "ttyUSB4", TtyDeviceRecord{"ttyUSB4", 0x0403, "  FT5XK2QA "}},
        {"leading blank", "ttyUSB6", TtyDeviceRecord{"ttyUSB6", 0x0403, " NQV4"}},
        {"carriage return", "ttyUSB7", TtyDeviceRecord{"ttyUSB7", 0x0403, "NQV4\r"}},
        {"two lines", "ttyUSB8", TtyDeviceRecord{"ttyUSB8", 0x0403, "NQV4\nNQV4"}},
        {"no line end", "ttyUSB5", TtyDeviceRecord{"ttyUSB5", 0x0403, "NQV4"}},
        {"blanks around the machine's name", "ttyUSB9", TtyDeviceRecord{"ttyUSB9", 0x0403, " NQV4 "}},
        {"main board port", "ttyS0", TtyDeviceRecord{"ttyS0", std::nullopt, std::nullopt}},
        {"virtual terminal", "tty1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readTtyFolder(sys.sysRoot() / "class" / "tty" / c.tty), c.expected);
    }
}

TEST(SysfsTty, ConvertersInNaturalOrderWithoutOthers)
{
    FakeSysfs sys;
    // Made in an order that neither name order nor creation order gives the expected result.
    sys.addUsbTty("ttyUSB10", "0403", "NQV4\n");
    sys.addUsbTty("ttyUSB3", "10c4", "0001\n");
    sys.addUsbTty("ttyUSB2", "0403", "NQV4\n");
    sys.addUsbTty("ttyUSB11", "0403", std::nullopt);
    sys.addPlatformTty("ttyS0");
    sys.addVirtualTty("tty0");

    const auto found = ftdiConverters(sys.sysRoot());
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (TtyDeviceRecord{"ttyUSB2", 0x0403, "NQV4"}));
    EXPECT_EQ(found[1], (TtyDeviceRecord{"ttyUSB10", 0x0403, "NQV4"}));
    EXPECT_EQ(found[2], (TtyDeviceRecord{"ttyUSB11", 0x0403, std::nullopt}));
}

TEST(SysfsTty, MissingTreeFindsNothing) { EXPECT_TRUE(ftdiConverters("/nonexistent-sysfs-root").empty()); }

// Discovery resolves links itself, over a file tree that may live in memory; on the real file system
// it must land where the kernel lands, on the odd links a sysfs tree (or a made one) can hold.
TEST(SysfsTty, LinksResolveAsTheKernelResolvesThem)
{
    namespace fs = std::filesystem;
    FakeSysfs sys;
    const fs::path r = fs::canonical(sys.root());
    fs::create_directories(r / "a/b/c");
    std::ofstream(r / "a/file") << "x";
    fs::create_directory_symlink("a/b", r / "up");
    fs::create_symlink("loop2", r / "loop1");
    fs::create_symlink("loop1", r / "loop2");
    fs::create_symlink("self", r / "self");
    fs::create_symlink("nowhere", r / "dangling");
    fs::create_symlink("a/file", r / "tofile");
    fs::create_directory_symlink(r / "a/b", r / "abs");
    fs::create_directory_symlink("../../a", r / "a/b/rel");
    // Chains of 40 and of 41 links: the kernel follows 40 in one lookup.
    for (int i = 0; i < 40; ++i)
        fs::create_symlink(i == 39 ? "a" : "l" + std::to_string(i + 1), r / ("l" + std::to_string(i)));
    for (int i = 0; i < 41; ++i)
        fs::create_symlink(i == 40 ? "a" : "m" + std::to_string(i + 1), r / ("m" + std::to_string(i)));

    struct Case {
        const char* path;
        const char* expected; // below the tree's top; nullptr: nothing
    };
    const Case cases[] = {
        {"a/./b/../b/c", "a/b/c"},
        {"up", "a/b"},
        {"up/..", "a"}, // ".." leaves the link's target, not the link
        {"up/c/../..", "a"},
        {"a/b/rel/b", "a/b"},
        {"abs/c", "a/b/c"},
        {"tofile", "a/file"},
        {"tofile/..", nullptr}, // a file has no parts below it
        {"a/file/.", nullptr},
        {"a/file/x", nullptr},
        {"loop1", nullptr},
        {"self", nullptr},
        {"self/..", nullptr},
        {"dangling", nullptr},
        {"dangling/..", nullptr},
        {"a/missing/..", nullptr},
        {"l0", "a"},
        {"m0", nullptr},
        {"../../../../../../../../../../..", ""}, // ".." at the top stays there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto got = resolvePath(realFileTree(), r / c.path);
        if (!c.expected) {
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            const fs::path want = *c.expected ? r / c.expected : fs::path("/");
            EXPECT_EQ(got, std::optional(want));
        }
        std::error_code ec;
        const fs::path kernel = fs::canonical(r / c.path, ec);
        EXPECT_EQ(got, ec ? std::nullopt : std::optional(kernel)) << "unlike the kernel";
    }
}

TEST(SysfsTty, NaturalOrder)
{
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"ttyUSB2", "ttyUSB10", true},    {"ttyUSB10", "ttyUSB2", false}, {"ttyUSB1", "ttyUSB1", false},
        {"ttyACM0", "ttyUSB0", true},     {"ttyUSB9", "ttyUSB10", true},  {"ttyUSB", "ttyUSB0", true},
        {"ttyUSB100", "ttyUSB99", false}, {"ttyS2", "ttyS10", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(naturalLess(c.a, c.b), c.less);
    }
}

} // namespace
} // namespace nqv
