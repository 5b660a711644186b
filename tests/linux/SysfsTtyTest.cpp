// Which ttys are FTDI converters, and with which serial numbers, from a sysfs tree laid out as the
// kernel lays it out.
#include "link/linux/SysfsTty.h"
#include "tests/linux/FakeSysfs.h"

#include <gtest/gtest.h>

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
