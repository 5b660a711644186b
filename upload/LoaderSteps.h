#pragma once
// The two steps the loader runs at 38,400 baud: the support program (with the hardware version it
// reports) and the firmware file (with the machine's verdict).
#include "upload/UploadContext.h"

#include <cstdint>
#include <span>

namespace nqv {

// How long the machine may take to check and program the firmware before it reports the result.
inline constexpr Duration kVerdictTimeout = 120s;
inline constexpr Duration kReplyTimeout = 10000ms;

// The loader starts on an "A": step 1 puts one before an image that does not begin with it.
bool needsStartByte(std::span<const std::uint8_t> image);
// Bytes step 1 sends for this image.
std::size_t stagedSupportSize(std::span<const std::uint8_t> image);

bool SendSupportImage(UploadContext& ctx, std::span<const std::uint8_t> builtIn);
bool SendFirmwareFile(UploadContext& ctx);

} // namespace nqv
