#pragma once
// Input files of the update, read whole.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace nqv {

// Whether `path` names a regular file that this process can open for reading. On false, `why` says
// what is wrong in the system's words.
bool isReadableFile(const std::string& path, std::string* why = nullptr);

// A version of a file as the system records it, without reading it: a file written since shows
// another size, another modification time or, with the modification time put back, another change
// time; a file renamed into its place another identity.
struct FileStamp {
    long long size = -1;
    std::int64_t modified = 0; // see platform::InputFile::modified
    std::int64_t changed = 0;  // see platform::InputFile::changeMark
    std::uint64_t fileId = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file `path`; false with `why` set when it is not a regular file this
// process can open.
bool regularFileStamp(const std::string& path, FileStamp& stamp, std::string& why);

enum class FileRead {
    Read,       // `bytes` holds the whole file
    NotOpened,  // not a regular file this process can open (as isReadableFile)
    ReadFailed, // opened, but reading it failed
    TooLarge,   // larger than the limit: nothing was read
};

// Reads the whole file, opening it once; unless Read, `why` holds the reason. A file larger than
// `limit` bytes is refused before any of it is read (and again if it grows while it is read).
// `stamp`, when given, receives the file's stamp as it was opened.
FileRead readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why,
                       std::uint64_t limit = UINT64_MAX, FileStamp* stamp = nullptr);

// Reads the file in blocks, opening it once, handing each to `take` until it returns false (Read:
// the rest is left unread) or the file ends. The same refusals and `stamp` as readWholeFile.
FileRead readFileBlocks(const std::string& path, const std::function<bool(std::span<const std::uint8_t>)>& take,
                        std::string& why, std::uint64_t limit = UINT64_MAX, FileStamp* stamp = nullptr);

} // namespace nqv
