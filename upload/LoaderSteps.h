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

// How the loader takes each of its two steps: the data in echoed chunks, then a verdict.
struct LoaderStep {
    int chunks;                // the data goes out in this many chunks
    int uncomparedTail;        // the echo of the last chunk's last bytes is not compared
    char success;              // the verdict byte that accepts the data ("E" is the refusal)
    std::uint32_t verdictTail; // bytes the loader sends after that byte, taken and not examined
    Gauge gauge;               // the progress bar the step moves
};

inline constexpr LoaderStep kSupportStep{
    .chunks = 10, .uncomparedTail = 1, .success = '>', .verdictTail = 2, .gauge = Gauge::Gauge1};
inline constexpr LoaderStep kFirmwareStep{
    .chunks = 20, .uncomparedTail = 3, .success = 'R', .verdictTail = 8, .gauge = Gauge::Gauge2};

// Step 1: sends the support image as checked before the update (upload/UpdateInputs.h, with its
// leading "A"), then reads the hardware version and the loader's verdict.
StepResult SendSupportImage(UploadContext& ctx, std::span<const std::uint8_t> stagedSupport);
// Step 2: sends the firmware file's bytes and waits for the machine's verdict.
StepResult SendFirmwareFile(UploadContext& ctx, std::span<const std::uint8_t> firmware);

} // namespace nqv
