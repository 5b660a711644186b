// The divisor each FTDI chip family gets for a rate, and the rate that divisor makes: the rows the
// machine needs (1,562,500 and 38,400) on every family, the edges where a family changes how it
// divides, and a rate one above each edge.
#include "link/FtdiRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace nqv {
namespace {

struct DivisorRow {
    FtdiChip chip;
    std::uint32_t asked;
    std::optional<std::uint32_t> encoded; // none: the chip cannot make it
    double made;
};

TEST(FtdiRate, EachChipGetsTheDivisorItsDriverSends)
{
    const std::vector<DivisorRow> rows = {
        // 24,000,000 / 1,562,500 = 15.36 eighths: 1 7/8, the code of 7/8 in bits 14 to 16.
        {FtdiChip::FT232B, 1562500, 0x1c001, 1600000},
        {FtdiChip::FT232R, 1562500, 0x1c001, 1600000},
        {FtdiChip::FTX, 1562500, 0x1c001, 1600000},
        {FtdiChip::FT2232C, 1562500, 0x1c001, 1600000},
        {FtdiChip::FT232B, 38400, 0xc04e, 38400}, // 78 1/8
        {FtdiChip::FT232B, 38401, 0xc04e, 38400},
        {FtdiChip::FT232B, 115200, 26, 3000000.0 / 26},
        {FtdiChip::FT232B, 3000000, 0, 3000000}, // divisor 1 has a code of its own
        {FtdiChip::FT232B, 2000000, 1, 2000000}, // and so has 1.5
        {FtdiChip::FT232B, 3000001, std::nullopt, 0},
        // The high-speed chips: 12 MHz, 96,000,000 / 1,562,500 = 61.44 eighths: 7 5/8.
        {FtdiChip::FT2232H, 1562500, 0x34007, 96e6 / 61},
        {FtdiChip::FT232H, 1562500, 0x34007, 96e6 / 61},
        {FtdiChip::FT4232H, 38400, 0x24138, 38400}, // 312 1/2
        {FtdiChip::FT2232H, 12000000, 0x20000, 12000000},
        {FtdiChip::FT2232H, 12000001, std::nullopt, 0},
        {FtdiChip::FT2232H, 1200, 0x22710, 1200},
        {FtdiChip::FT2232H, 1199, 0xc9c6, 24e6 / 20017}, // below 1200 on the 3 MHz clock
        // The FT8U232AM has only 0, 1/8, 1/4 and 1/2, and takes 7/8 up to the next whole divisor.
        {FtdiChip::FT232A, 1562500, 2, 1500000},
        {FtdiChip::FT232A, 38400, 0xc04e, 38400},
        {FtdiChip::FT232A, 289157, 0x800a, 3e6 / 10.25}, // 10 3/8 made 10 1/4
        {FtdiChip::FT232A, 3000000, 0, 3000000},
        // The first chip knows its table of rates only.
        {FtdiChip::Sio, 38400, 7, 38400},
        {FtdiChip::Sio, 1562500, std::nullopt, 0},
        {FtdiChip::FT232B, 0, std::nullopt, 0},
    };
    for (const DivisorRow& r : rows) {
        SCOPED_TRACE(std::string(chipName(r.chip)) + " at " + std::to_string(r.asked));
        const auto d = ftdiDivisor(r.chip, r.asked);
        ASSERT_EQ(d.has_value(), r.encoded.has_value());
        if (!d)
            continue;
        EXPECT_EQ(d->encoded, *r.encoded) << std::hex << d->encoded;
        EXPECT_NEAR(d->baud, r.made, 0.01);
    }
}

TEST(FtdiRate, TheChipComesFromBcdDeviceAndTheInterfacesAsTheDriverTellsIt)
{
    const std::vector<std::tuple<std::uint16_t, int, FtdiChip>> rows = {
        {0x0100, 1, FtdiChip::Sio},     {0x0200, 1, FtdiChip::FT232A},  {0x0400, 1, FtdiChip::FT232B},
        {0x0600, 1, FtdiChip::FT232R},  {0x0900, 1, FtdiChip::FT232H},  {0x1000, 1, FtdiChip::FTX},
        {0x0500, 2, FtdiChip::FT2232C}, {0x0700, 2, FtdiChip::FT2232H}, {0x0800, 4, FtdiChip::FT4232H},
    };
    for (const auto& [bcd, interfaces, chip] : rows) {
        SCOPED_TRACE(bcd);
        EXPECT_EQ(chipFromBcdDevice(bcd, interfaces), chip);
    }
    EXPECT_EQ(chipFromD2xxType(5), FtdiChip::FT232R);
    EXPECT_EQ(chipFromD2xxType(3), std::nullopt); // "unknown"
}

TEST(FtdiRate, TheRateIsSaidWithHowFarItIsFromTheOneAsked)
{
    EXPECT_EQ(actualRateText(FtdiChip::FT232B, 1562500), "1,600,000 baud (+2.4 %)");
    EXPECT_EQ(actualRateText(FtdiChip::FT2232H, 1562500), "1,573,770 baud (+0.7 %)");
    EXPECT_EQ(actualRateText(FtdiChip::FT232A, 1562500), "1,500,000 baud (-4.0 %)");
    EXPECT_EQ(actualRateText(FtdiChip::FT232B, 38400), "38,400 baud");
    EXPECT_EQ(actualRateText(FtdiChip::Sio, 1562500), "no 1,562,500 baud (the FT8U100AX cannot make it)");
}

} // namespace
} // namespace nqv
