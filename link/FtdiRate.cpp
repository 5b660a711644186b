#include "link/FtdiRate.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace nqv {

namespace {

// The 3 MHz clock of the full-speed chips (48 MHz over 16 samples a bit) and the 12 MHz of the
// high-speed ones (120 MHz over 10).
constexpr std::uint32_t kFullSpeedBase = 3'000'000;
constexpr std::uint32_t kHighSpeedBase = 12'000'000;
// Set in the divisor of a high-speed chip: its 12 MHz clock instead of 3 MHz.
constexpr std::uint32_t kHighSpeedClockBit = 0x20000;

// How the chips encode the eighths of a divisor in bits 14 to 16, and back.
constexpr std::array<std::uint32_t, 8> kEighthCode = {0, 3, 2, 4, 1, 5, 6, 7};
constexpr std::array<std::uint32_t, 8> kCodeEighths = {0, 4, 2, 1, 3, 5, 6, 7};

std::uint32_t roundedDivision(std::uint64_t n, std::uint64_t d) { return std::uint32_t((n + d / 2) / d); }

// The rate a divisor with `eighths` (the whole divisor in eighths) makes from `base`.
double rateOf(std::uint32_t base, std::uint32_t eighths) { return eighths ? 8.0 * base / eighths : 0; }

// Every eighth: FT232B and the chips after it.
FtdiDivisor eighthsDivisor(std::uint32_t base, std::uint32_t baud)
{
    const std::uint32_t eighths = roundedDivision(8ULL * base, baud);
    std::uint32_t encoded = (eighths >> 3) | (kEighthCode[eighths & 7] << 14);
    // Divisors 1 and 1.5 have codes of their own.
    if (encoded == 1)
        encoded = 0;
    else if (encoded == 0x4001)
        encoded = 1;
    return {encoded, rateOf(base, eighths)};
}

// Only 0, 1/8, 1/4 and 1/2: the FT8U232AM. 7/8 goes up to the next whole divisor.
FtdiDivisor amDivisor(std::uint32_t baud)
{
    std::uint32_t eighths = roundedDivision(8ULL * kFullSpeedBase, baud);
    if ((eighths & 7) == 7)
        ++eighths;
    std::uint32_t whole = eighths >> 3;
    const std::uint32_t frac = eighths & 7;
    std::uint32_t made = 0; // the fraction the chip makes, in eighths
    std::uint32_t encoded = whole;
    if (frac == 1) {
        encoded |= 0xc000;
        made = 1;
    } else if (frac >= 4) {
        encoded |= 0x4000;
        made = 4;
    } else if (frac != 0) {
        encoded |= 0x8000;
        made = 2;
    } else if (whole == 1) {
        encoded = 0;
    }
    return {encoded, rateOf(kFullSpeedBase, whole * 8 + made)};
}

} // namespace

FtdiChip chipFromBcdDevice(std::uint16_t bcdDevice, int interfaces)
{
    if (interfaces > 1) {
        if (bcdDevice == 0x0800)
            return FtdiChip::FT4232H;
        if (bcdDevice == 0x0700)
            return FtdiChip::FT2232H;
        return FtdiChip::FT2232C;
    }
    if (bcdDevice < 0x0200)
        return FtdiChip::Sio;
    if (bcdDevice < 0x0400)
        return FtdiChip::FT232A;
    if (bcdDevice < 0x0600)
        return FtdiChip::FT232B;
    if (bcdDevice < 0x0900)
        return FtdiChip::FT232R;
    if (bcdDevice < 0x1000)
        return FtdiChip::FT232H;
    return FtdiChip::FTX;
}

std::optional<FtdiChip> chipFromD2xxType(std::uint32_t type)
{
    switch (type) {
    case 0: return FtdiChip::FT232B;
    case 1: return FtdiChip::FT232A;
    case 2: return FtdiChip::Sio;
    case 4: return FtdiChip::FT2232C;
    case 5: return FtdiChip::FT232R;
    case 6: return FtdiChip::FT2232H;
    case 7: return FtdiChip::FT4232H;
    case 8: return FtdiChip::FT232H;
    case 9: return FtdiChip::FTX;
    default: return std::nullopt;
    }
}

const char* chipName(FtdiChip chip)
{
    switch (chip) {
    case FtdiChip::Sio: return "FT8U100AX";
    case FtdiChip::FT232A: return "FT232A";
    case FtdiChip::FT232B: return "FT232B";
    case FtdiChip::FT2232C: return "FT2232C";
    case FtdiChip::FT232R: return "FT232R";
    case FtdiChip::FT2232H: return "FT2232H";
    case FtdiChip::FT4232H: return "FT4232H";
    case FtdiChip::FT232H: return "FT232H";
    case FtdiChip::FTX: return "FT-X";
    }
    return "?";
}

std::optional<FtdiDivisor> ftdiDivisor(FtdiChip chip, std::uint32_t baud)
{
    if (baud == 0)
        return std::nullopt;
    switch (chip) {
    case FtdiChip::Sio: {
        // The first chip knows these rates and no others; its codes are their places here.
        constexpr std::array<std::uint32_t, 10> kRates = {300,  600,   1200,  2400,  4800,
                                                          9600, 19200, 38400, 57600, 115200};
        for (std::uint32_t i = 0; i < kRates.size(); ++i)
            if (kRates[i] == baud)
                return FtdiDivisor{i, double(baud)};
        return std::nullopt;
    }
    case FtdiChip::FT232A:
        if (baud > kFullSpeedBase)
            return std::nullopt;
        return amDivisor(baud);
    case FtdiChip::FT232B:
    case FtdiChip::FT2232C:
    case FtdiChip::FT232R:
    case FtdiChip::FTX:
        if (baud > kFullSpeedBase)
            return std::nullopt;
        return eighthsDivisor(kFullSpeedBase, baud);
    case FtdiChip::FT2232H:
    case FtdiChip::FT4232H:
    case FtdiChip::FT232H:
        if (baud > kHighSpeedBase)
            return std::nullopt;
        // The 12 MHz clock cannot divide down below 1200 baud; the 3 MHz one takes over there.
        if (baud < 1200)
            return eighthsDivisor(kFullSpeedBase, baud);
        {
            FtdiDivisor d = eighthsDivisor(kHighSpeedBase, baud);
            d.encoded |= kHighSpeedClockBit;
            return d;
        }
    }
    return std::nullopt;
}

std::string groupedDigits(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(std::size_t(at), ",");
    return digits;
}

std::string actualRateText(FtdiChip chip, std::uint32_t baud)
{
    const auto d = ftdiDivisor(chip, baud);
    if (!d)
        return "no " + groupedDigits(baud) + " baud (the " + std::string(chipName(chip)) + " cannot make it)";
    const std::string made = groupedDigits(std::uint64_t(std::llround(d->baud))) + " baud";
    const double off = (d->baud / double(baud) - 1.0) * 100.0;
    if (std::fabs(off) < 0.001)
        return made;
    char percent[32];
    std::snprintf(percent, sizeof percent, " (%+.1f %%)", off);
    return made + percent;
}

} // namespace nqv
