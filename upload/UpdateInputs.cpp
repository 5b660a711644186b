#include "upload/UpdateInputs.h"

#include "upload/FileBytes.h"
#include "upload/Shown.h"

namespace nqv {

std::vector<std::uint8_t> stagedSupportImage(std::span<const std::uint8_t> image)
{
    std::vector<std::uint8_t> staged;
    staged.reserve(image.size() + 1);
    if (image.empty() || image.front() != 'A')
        staged.push_back('A');
    staged.insert(staged.end(), image.begin(), image.end());
    return staged;
}

StepResult checkUpdateInputs(const std::string& firmwareFile, const std::string& binFileName,
                             std::span<const std::uint8_t> builtInSupport, UpdateInputs& inputs)
{
    // Sizes only, from the system's record: the firmware is read when step 1 is done, and whatever
    // would stop the update then must stop it now, before the reset.
    std::string why;
    const long long firmwareSize = regularFileSize(firmwareFile, why);
    if (firmwareSize < 0)
        return Failure{Failure::FirmwareMissing, shown(firmwareFile) + ": " + why};
    // An empty firmware would cost a reset and step 1, then leave the machine waiting for data.
    if (firmwareSize == 0)
        return Failure{Failure::FirmwareEmpty, shown(firmwareFile)};
    if (std::uint64_t(firmwareSize) > kLargestUpload)
        return Failure{Failure::FirmwareTooLarge, shown(firmwareFile)};

    std::vector<std::uint8_t> file;
    std::span<const std::uint8_t> image = builtInSupport;
    if (!binFileName.empty()) {
        // Room for the leading "A" step 1 may add.
        switch (readWholeFile(binFileName, file, why, kLargestUpload - 1)) {
        case FileRead::Read: break;
        case FileRead::TooLarge: return Failure{Failure::SupportTooLarge, shown(binFileName)};
        case FileRead::NotOpened:
        case FileRead::ReadFailed: return Failure{Failure::SupportUnreadable, shown(binFileName) + ": " + why};
        }
        image = file;
    }
    // An empty image would go out as a lone "A" and leave the loader waiting for a program.
    if (image.empty())
        return Failure{Failure::SupportEmpty,
                       binFileName.empty() ? std::string("built into the program") : shown(binFileName)};

    inputs.firmwareFile = firmwareFile;
    inputs.support = stagedSupportImage(image);
    return kStepDone;
}

StepResult loadFirmwareFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::string why;
    switch (readWholeFile(path, bytes, why, kLargestUpload)) {
    case FileRead::NotOpened: return Failure{Failure::FirmwareMissing, shown(path) + ": " + why};
    case FileRead::ReadFailed: return Failure{Failure::FirmwareUnreadable, shown(path) + ": " + why};
    case FileRead::TooLarge: return Failure{Failure::FirmwareTooLarge, shown(path)};
    case FileRead::Read: break;
    }
    return kStepDone;
}

} // namespace nqv
