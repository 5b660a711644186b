#pragma once
// What identifies the NQV machine: the serial number of its converter and the two rates it talks at.
#include <cstdint>

namespace nqv {

inline constexpr const char* kMachineSerial = "NQV4";
// The running firmware listens at this rate (the reset handshake)...
inline constexpr std::uint32_t kFirmwareBaud = 1562500;
// ...and its loader at this one (both loader steps).
inline constexpr std::uint32_t kLoaderBaud = 38400;

} // namespace nqv
