#pragma once
// What the line and the converter allow a wait for the machine's bytes. Bytes take their line time,
// and the converter passes what it receives on in USB packets: when a packet is full, or when its
// latency timer runs out after the packet's first byte (16 ms unless set shorter). So a wait for
// bytes may sleep for their line time without looking, but not for the bytes the converter may be
// holding already: those the machine may have sent long before.
#include "link/Clock.h"

#include <algorithm>
#include <cstdint>

namespace nqv {

// The data bytes in one of the converter's USB packets (64, less its two status bytes).
inline constexpr std::uint32_t kConverterPacket = 62;
// The latency timer a converter has unless it is set shorter.
inline constexpr Duration kLongestLatencyTimer = 16ms;

// How long `bytes` bytes take on the line at least; zero while the rate is not known.
inline Duration lineTimeOf(std::uint32_t baud, int bitsPerByte, std::uint64_t bytes)
{
    if (baud == 0)
        return Duration::zero();
    return std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>(double(bitsPerByte) * double(bytes) / double(baud)));
}

// How long a wait for `missing` more bytes may sleep before it looks: the line time of those beyond
// a packet, which the converter may hold of them already.
inline Duration sleepBeforeLooking(std::uint32_t baud, int bitsPerByte, std::uint64_t missing)
{
    return lineTimeOf(baud, bitsPerByte, missing - std::min<std::uint64_t>(missing, kConverterPacket));
}

} // namespace nqv
