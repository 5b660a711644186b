#include "upload/FileBytes.h"

#include "platform/Files.h"

namespace nqv {

namespace {

// Opens a regular file for reading; false with `why` set otherwise. Opened as a probe (non-blocking
// on POSIX), so that a FIFO or a device named by mistake cannot hang the open; for a regular file
// that changes nothing.
bool openRegularFile(const std::string& path, platform::InputFile& file, std::string& why)
{
    if (path.empty()) {
        why = "no file name";
        return false;
    }
    return file.open(path, true, why) && file.isRegular(why);
}

bool stampOf(const platform::InputFile& file, FileStamp& stamp, std::string& why)
{
    stamp.size = file.size(why);
    return stamp.size >= 0 && file.modified(stamp.modified, why) && file.changeMark(stamp.changed, stamp.fileId, why);
}

// Opens the file to be read and looks at its size: Read when it may be read.
FileRead openToRead(const std::string& path, platform::InputFile& file, long long& size, std::string& why,
                    std::uint64_t limit, FileStamp* stamp)
{
    if (!openRegularFile(path, file, why))
        return FileRead::NotOpened;
    size = file.size(why);
    if (size < 0 || (stamp && !stampOf(file, *stamp, why)))
        return FileRead::ReadFailed;
    if (std::uint64_t(size) > limit) {
        why = "larger than " + std::to_string(limit) + " bytes";
        return FileRead::TooLarge;
    }
    return FileRead::Read;
}

} // namespace

bool isReadableFile(const std::string& path, std::string* why)
{
    platform::InputFile file;
    std::string reason;
    const bool ok = openRegularFile(path, file, reason);
    if (!ok && why)
        *why = reason;
    return ok;
}

bool regularFileStamp(const std::string& path, FileStamp& stamp, std::string& why)
{
    platform::InputFile file;
    return openRegularFile(path, file, why) && stampOf(file, stamp, why);
}

FileRead readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why, std::uint64_t limit,
                       FileStamp* stamp)
{
    bytes.clear();
    platform::InputFile file;
    long long size = 0;
    if (const FileRead opened = openToRead(path, file, size, why, limit, stamp); opened != FileRead::Read)
        return opened;
    // Room for the whole file at once: growing by doubling would hold two copies for a moment.
    bytes.reserve(std::size_t(size));
    std::uint8_t block[65536];
    for (;;) {
        const long long n = file.read(block, sizeof block, why);
        if (n < 0)
            return FileRead::ReadFailed;
        if (n == 0)
            return FileRead::Read;
        if (bytes.size() + std::uint64_t(n) > limit) {
            bytes.clear();
            why = "larger than " + std::to_string(limit) + " bytes";
            return FileRead::TooLarge;
        }
        bytes.insert(bytes.end(), block, block + n);
    }
}

FileRead readFileBlocks(const std::string& path, const std::function<bool(std::span<const std::uint8_t>)>& take,
                        std::string& why, std::uint64_t limit, FileStamp* stamp)
{
    platform::InputFile file;
    long long size = 0;
    if (const FileRead opened = openToRead(path, file, size, why, limit, stamp); opened != FileRead::Read)
        return opened;
    std::uint64_t total = 0;
    std::uint8_t block[65536];
    for (;;) {
        const long long n = file.read(block, sizeof block, why);
        if (n < 0)
            return FileRead::ReadFailed;
        if (n == 0)
            return FileRead::Read;
        total += std::uint64_t(n);
        if (total > limit) {
            why = "larger than " + std::to_string(limit) + " bytes";
            return FileRead::TooLarge;
        }
        if (!take({block, std::size_t(n)}))
            return FileRead::Read;
    }
}

} // namespace nqv
