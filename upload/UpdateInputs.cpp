#include "upload/UpdateInputs.h"

#include "upload/FileBytes.h"
#include "upload/IntelHex.h"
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

namespace {

// Read and looked at once, before the reset, as far as the first problem; step 2 reads it again when
// step 1 is done, as the update always has, and sends it only while it is still the file checked
// here (`stamp`).
StepResult checkFirmwareFile(const std::string& firmwareFile, FileStamp& stamp)
{
    std::string why;
    IntelHexCheck check;
    std::uint64_t size = 0;
    const auto take = [&](std::span<const std::uint8_t> block) {
        size += block.size();
        return check.add(block);
    };
    switch (readFileBlocks(firmwareFile, take, why, kLargestUpload, &stamp)) {
    case FileRead::Read: break;
    case FileRead::TooLarge: return Failure{Failure::FirmwareTooLarge, shown(firmwareFile)};
    case FileRead::NotOpened:
    case FileRead::ReadFailed: return Failure{Failure::FirmwareMissing, shown(firmwareFile) + ": " + why};
    }
    // An empty firmware would cost a reset and step 1, then leave the machine waiting for data.
    if (size == 0)
        return Failure{Failure::FirmwareEmpty, shown(firmwareFile)};
    // A file cut short, or not firmware at all, would go out whole to a loader that never answers it.
    if (const std::optional<HexProblem> problem = check.finish())
        return Failure{Failure::FirmwareNotHex,
                       shown(firmwareFile) + " is not valid Intel HEX: line " + std::to_string(problem->line) + ": " +
                           problem->what};
    return kStepDone;
}

} // namespace

StepResult checkUpdateInputs(const std::string& firmwareFile, const std::string& binFileName,
                             std::span<const std::uint8_t> builtInSupport, UpdateInputs& inputs)
{
    FileStamp firmware;
    if (StepResult refused = checkFirmwareFile(firmwareFile, firmware))
        return refused;

    std::string why;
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
    inputs.firmwareStamp = firmware;
    return kStepDone;
}

StepResult loadFirmwareFile(const UpdateInputs& inputs, std::vector<std::uint8_t>& bytes)
{
    const std::string& path = inputs.firmwareFile;
    std::string why;
    FileStamp now;
    const FileRead read = readWholeFile(path, bytes, why, kLargestUpload, &now);
    switch (read) {
    case FileRead::NotOpened: return Failure{Failure::FirmwareGone, shown(path) + ": " + why};
    case FileRead::ReadFailed: return Failure{Failure::FirmwareUnreadable, shown(path) + ": " + why};
    case FileRead::TooLarge:
    case FileRead::Read: break;
    }
    // Emptied, cut short or rewritten during step 1: what would go out is not what was checked, and
    // the loader would wait for bytes that never come.
    if (const auto& checked = inputs.firmwareStamp) {
        const auto was = std::to_string(checked->size) + " bytes";
        if (now.size != checked->size)
            return Failure{Failure::FirmwareChanged,
                           shown(path) + " changed during step 1 (it had " + was + ", now " + std::to_string(now.size) +
                               ")"};
        if (now.modified != checked->modified)
            return Failure{Failure::FirmwareChanged, shown(path) + " was written during step 1"};
        // Rewritten with its modification time put back, or another file put in its place.
        if (now.changed != checked->changed || now.fileId != checked->fileId)
            return Failure{Failure::FirmwareChanged, shown(path) + " was changed or replaced during step 1"};
        if (read == FileRead::Read && bytes.size() != std::uint64_t(checked->size))
            return Failure{Failure::FirmwareChanged,
                           shown(path) + " changed while it was read (it had " + was + ", " +
                               std::to_string(bytes.size()) + " were read)"};
    }
    if (read == FileRead::TooLarge)
        return Failure{Failure::FirmwareTooLarge, shown(path)};
    return kStepDone;
}

} // namespace nqv
