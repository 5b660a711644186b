#pragma once
// What the program entry works out before the window opens.
#include "upload/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace nqv {

// Bytes the loader receives in step 1: the support image named on the command line (or the built-in
// one), with the leading "A" that is added when the image does not begin with one. A file that
// cannot be read counts as empty.
std::size_t supportImageSizeToSend(const std::string& binFileName, std::span<const std::uint8_t> builtIn);

// The usage of the window program, with the list of simulated set-ups.
std::string usageText(const std::string& program);

} // namespace nqv
