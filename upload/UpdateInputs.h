#pragma once
// The one check of an update's inputs, made before anything reaches the machine and used by every
// program: the firmware file must be a regular file this process can read, holding Intel HEX
// (upload/IntelHex.h), and the support image (the file named on the command line, or the one built
// in) is read here, once, and kept as step 1 sends it. The firmware is read again, to be sent, when
// step 1 is done, as the update has always done.
#include "upload/FileBytes.h"
#include "upload/Failure.h"

#include <cstdint>
#include <climits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nqv {

// The most bytes one step can send: the loader's chunk arithmetic counts in 32-bit signed numbers.
inline constexpr std::uint64_t kLargestUpload = INT32_MAX;

struct UpdateInputs {
    std::string firmwareFile;
    std::vector<std::uint8_t> support; // with the leading "A" the loader starts on
    // The firmware file as it was checked: step 2 sends it only while it is still that file (none:
    // inputs made without the check, taken as they are).
    std::optional<FileStamp> firmwareStamp;
};

// FirmwareMissing, FirmwareEmpty, FirmwareTooLarge, FirmwareNotHex, SupportUnreadable, SupportEmpty
// or SupportTooLarge for an input that cannot be used; otherwise `inputs` holds both. An empty
// binFileName means the built-in image. Sizes are checked before anything is read.
StepResult checkUpdateInputs(const std::string& firmwareFile, const std::string& binFileName,
                             std::span<const std::uint8_t> builtInSupport, UpdateInputs& inputs);

// The loader starts on an "A": step 1 puts one before an image that does not begin with it.
std::vector<std::uint8_t> stagedSupportImage(std::span<const std::uint8_t> image);

// Reads the firmware file whole for step 2 (its bytes, unchanged), when step 1 is done and the machine
// waits in its loader: FirmwareGone when it can no longer be opened, FirmwareUnreadable when reading
// it fails, FirmwareChanged when it is no longer the file that was checked (`inputs.firmwareStamp`:
// another size or modification time, or cut short while it was read) or has grown too large to send.
StepResult loadFirmwareFile(const UpdateInputs& inputs, std::vector<std::uint8_t>& bytes);

} // namespace nqv
