// What --list opens and says, over a source of converters that records every open it is asked for.
#include "cli/List.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nqv::cli {
namespace {

TEST(List, OnlyTheMachinesFreeConverterIsOpenedAndEachOneIsSaid)
{
    // Only usb-1 is the machine's serial with no busy flag and no holders. usb-3 is held by
    // minicom, usb-4 is flagged busy by the driver, usb-5 has no serial and two holders, and usb-2
    // is a chip that is not the machine.
    std::vector<DevicePlace> attached = {
        {"usb-1", "NQV4", "", false, "", "", {}, FtdiChip::FT232R, 0x0600},
        {"usb-2", "FT4Z9K2B", "", false, "", "", {}, FtdiChip::FT2232H, 0x0700},
        {"usb-3", "NQV4", "", false, "", "", {{4242, "minicom"}}, std::nullopt, std::nullopt},
        {"usb-4", "NQV4", "", true, "", "", {}, std::nullopt, std::nullopt}, // the driver says: open elsewhere
        {"usb-5", std::nullopt, "", false, "", "", {{7, "cat"}, {9, "sleep"}}, std::nullopt, std::nullopt},
    };
    std::vector<std::string> opened;
    // The first callable hands out the attached list. The second records each place asked to open
    // and returns an empty string, which the JSON expected below shows as "opens":true with a null
    // problem.
    const ConverterSource source{[&](std::vector<DevicePlace>& places) {
                                     places = attached;
                                     return FT_OK;
                                 },
                                 [&](const std::string& place) {
                                     opened.push_back(place);
                                     return std::string();
                                 }};
    std::vector<ListedConverter> found;
    ASSERT_EQ(listConverters(source, found), FT_OK);
    EXPECT_EQ(opened, std::vector<std::string>{"usb-1"});

    const std::string text = listText(found);
    // Each check is a substring search, so the order of the places is not checked. The rate
    // deviations work out against 1,562,500 baud: 1,600,000 / 1,562,500 = 1.024, or +2.4 %, and
    // 1,573,770 / 1,562,500 ≈ 1.007, or +0.7 %.
    for (const char* says :
         {"usb-1\n  serial:      \"NQV4\"\n  chip:        FT232R (bcdDevice 0600), reset at 1,600,000 baud (+2.4 %), "
          "loader at 38,400 baud\n  machine:     yes (serial number NQV4)\n  state:       free (it opens)\n",
          "  chip:        FT2232H (bcdDevice 0700), reset at 1,573,770 baud (+0.7 %), loader at 38,400 baud\n"
          "  machine:     no\n  state:       free (not opened: not the machine)\n",
          "usb-3\n  serial:      \"NQV4\"\n  machine:     yes (serial number NQV4)\n  state:       in use by PID 4242 "
          "(minicom)\n",
          "usb-4\n  serial:      \"NQV4\"\n  machine:     yes (serial number NQV4)\n  state:       busy, open in "
          "another program\n",
          "  state:       in use by PID 7 (cat), PID 9 (sleep)\n"})
        EXPECT_NE(text.find(says), std::string::npos) << text << "\nlacks:\n" << says;

    // The whole line is fixed, including the bcdDevice as four hex digits in a string and the
    // closing line break.
    EXPECT_EQ(listJsonLine(found[0]),
              "{\"place\":\"usb-1\",\"shown\":\"usb-1\",\"serial\":\"NQV4\",\"description\":\"\",\"machine\":true,"
              "\"busy\":false,\"holders\":[],\"chip\":\"FT232R\",\"bcdDevice\":\"0600\",\"resetBaud\":1600000,"
              "\"opens\":true,\"problem\":null}\n");
    // The first "opens" key must carry null, because a converter that is not the machine is never
    // opened.
    EXPECT_EQ(listJsonLine(found[1]).find("\"opens\":null"), listJsonLine(found[1]).find("\"opens\""));
    EXPECT_NE(listJsonLine(found[2]).find("\"busy\":true,\"holders\":[{\"pid\":4242,\"name\":\"minicom\"}]"),
              std::string::npos)
        << listJsonLine(found[2]);
    // usb-3 is the machine but is held by another process, so it is reported as not opening
    // without any open being attempted.
    EXPECT_NE(listJsonLine(found[2]).find("\"opens\":false"), std::string::npos);
}

} // namespace
} // namespace nqv::cli
