#pragma once
// How one end of the serial line is set: rate and data format.
#include <cstdint>

namespace nqv::sim {

struct LineSettings {
    std::uint32_t baud = 9600;
    int wordLength = 8;
    int stopBits = 0; // 0 = one stop bit
    int parity = 0;   // 0 = none

    bool operator==(const LineSettings&) const = default;

    // A UART still reads bytes correctly within about 3 % of its own rate.
    bool understands(const LineSettings& sender) const
    {
        if (sender.wordLength != wordLength || sender.stopBits != stopBits || sender.parity != parity)
            return false;
        const double ratio = double(sender.baud) / double(baud);
        return ratio > 0.97 && ratio < 1.03;
    }
};

// Line time of one byte: start bit, data bits, parity, stop bits.
inline double byteSeconds(const LineSettings& line)
{
    const int bits = 1 + line.wordLength + (line.parity ? 1 : 0) + (line.stopBits == 2 ? 2 : 1);
    return double(bits) / double(line.baud ? line.baud : 1);
}

} // namespace nqv::sim
