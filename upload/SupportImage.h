#pragma once
// The support program built into the executable (opaque bytes for the machine's loader).
#include <cstdint>
#include <span>

namespace nqv {

std::span<const std::uint8_t> builtInSupportImage();

} // namespace nqv
