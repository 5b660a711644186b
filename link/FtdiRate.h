#pragma once
// The rate an FTDI converter really runs when asked for one: its chip divides a fixed clock by a
// divisor with a few fractional steps, and the driver picks the nearest divisor the chip can make.
// The driver reports the asked rate back, so only working the divisor out shows what goes out.
// The rules are those of the Linux kernel's ftdi_sio driver, which FTDI's own library follows for
// the rates the machine uses.
#include <cstdint>
#include <optional>
#include <string>

namespace nqv {

// The chip families that divide differently, named after the first chip of each.
enum class FtdiChip {
    Sio,     // FT8U100AX: a fixed table of rates only
    FT232A,  // FT8U232AM: 3 MHz, eighths 0, 1/8, 1/4, 1/2
    FT232B,  // FT232BM: 3 MHz, every eighth
    FT2232C, // dual: as the FT232B
    FT232R,  // as the FT232B
    FT2232H, // high speed: 12 MHz, every eighth (3 MHz below 1200 baud)
    FT4232H,
    FT232H,
    FTX, // FT230X and its kin: as the FT232B
};

// The chip as the driver tells it from the USB device's bcdDevice and number of interfaces.
FtdiChip chipFromBcdDevice(std::uint16_t bcdDevice, int interfaces);
// The chip from the type number in FTDI's device-information list; none for a type it does not
// say how it divides (unknown, or no UART).
std::optional<FtdiChip> chipFromD2xxType(std::uint32_t type);
// "FT232B", ...
const char* chipName(FtdiChip chip);

struct FtdiDivisor {
    std::uint32_t encoded = 0; // as sent: the low 16 bits in wValue, the rest in wIndex
    double baud = 0;           // the rate that divisor makes
};

// The divisor the driver sends for `baud`; none when the chip cannot make that rate (the kernel's
// driver then sets 9600 baud and says so).
std::optional<FtdiDivisor> ftdiDivisor(FtdiChip chip, std::uint32_t baud);

// "1,600,000 baud (+2.4 %)", "38,400 baud" when it is exact to a thousandth of a percent, or
// "no 1,562,500 baud (the chip cannot make it)".
std::string actualRateText(FtdiChip chip, std::uint32_t baud);
// 1600000 -> "1,600,000".
std::string groupedDigits(std::uint64_t n);

} // namespace nqv
