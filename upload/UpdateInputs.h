#pragma once
// The one check of an update's inputs, made before anything reaches the machine and used by both
// front ends: the firmware file must be a regular file this process can open, and the support image
// (the file named on the command line, or the one built in) is read here, once, and kept as step 1
// sends it. The firmware itself is read when step 1 is done, as the update has always done.
#include "upload/Failure.h"

#include <cstdint>
#include <climits>
#include <span>
#include <string>
#include <vector>

namespace nqv {

// The most bytes one step can send: the loader's chunk arithmetic counts in 32-bit signed numbers
// (DataSize).
inline constexpr std::uint64_t kLargestUpload = INT32_MAX;

struct UpdateInputs {
    std::string firmwareFile;
    std::vector<std::uint8_t> support; // with the leading "A" the loader starts on
};

// FirmwareMissing, FirmwareEmpty, FirmwareTooLarge, SupportUnreadable, SupportEmpty or
// SupportTooLarge for an input that cannot be used; otherwise `inputs` holds both. An empty
// binFileName means the built-in image. Sizes are checked before anything is read.
StepResult checkUpdateInputs(const std::string& firmwareFile, const std::string& binFileName,
                             std::span<const std::uint8_t> builtInSupport, UpdateInputs& inputs);

// The loader starts on an "A": step 1 puts one before an image that does not begin with it.
std::vector<std::uint8_t> stagedSupportImage(std::span<const std::uint8_t> image);

// Reads the firmware file whole (step 2's bytes, unchanged): FirmwareMissing when it can no longer
// be opened, FirmwareUnreadable when reading it fails, FirmwareTooLarge when it has grown too large
// to send since it was checked.
StepResult loadFirmwareFile(const std::string& path, std::vector<std::uint8_t>& bytes);

} // namespace nqv
