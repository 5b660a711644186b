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

// Step 1: sends the support image as checked before the update (upload/UpdateInputs.h, with its
// leading "A"), then reads the hardware version and the loader's verdict.
StepResult SendSupportImage(UploadContext& ctx, std::span<const std::uint8_t> stagedSupport);
// Step 2: sends UploadData (the firmware file) and waits for the machine's verdict.
StepResult SendFirmwareFile(UploadContext& ctx);

} // namespace nqv
