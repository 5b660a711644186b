#include "upload/UpdateInputs.h"

#include "upload/FileBytes.h"

#include <climits>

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
    std::string why;
    if (!isReadableFile(firmwareFile, &why))
        return Failure{Failure::FirmwareMissing, firmwareFile + ": " + why};

    std::vector<std::uint8_t> file;
    std::span<const std::uint8_t> image = builtInSupport;
    if (!binFileName.empty()) {
        if (readWholeFile(binFileName, file, why) != FileRead::Read)
            return Failure{Failure::SupportUnreadable, binFileName + ": " + why};
        image = file;
    }
    // An empty image would go out as a lone "A" and leave the loader waiting for a program.
    if (image.empty())
        return Failure{Failure::SupportEmpty, binFileName};

    inputs.firmwareFile = firmwareFile;
    inputs.support = stagedSupportImage(image);
    return kStepDone;
}

StepResult loadFirmwareFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::string why;
    switch (readWholeFile(path, bytes, why)) {
    case FileRead::NotOpened: return Failure{Failure::FirmwareMissing, path + ": " + why};
    case FileRead::ReadFailed: return Failure{Failure::FirmwareUnreadable, path + ": " + why};
    case FileRead::Read: break;
    }
    if (bytes.size() > std::size_t(INT_MAX))
        return Failure{Failure::FirmwareUnreadable, path + ": larger than 2 GiB"};
    return kStepDone;
}

} // namespace nqv
