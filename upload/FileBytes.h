#pragma once
// Input files of the update, read whole.
#include <cstdint>
#include <string>
#include <vector>

namespace nqv {

// Whether `path` names a regular file that this process can open for reading. On false, `why` says
// what is wrong in the system's words.
bool isReadableFile(const std::string& path, std::string* why = nullptr);

// The size of the regular file `path` as the system records it, without reading it; -1 with `why`
// set when it is not a regular file this process can open.
long long regularFileSize(const std::string& path, std::string& why);

enum class FileRead {
    Read,       // `bytes` holds the whole file
    NotOpened,  // not a regular file this process can open (as isReadableFile)
    ReadFailed, // opened, but reading it failed
    TooLarge,   // larger than the limit: nothing was read
};

// Reads the whole file, opening it once; unless Read, `why` holds the reason. A file larger than
// `limit` bytes is refused before any of it is read (and again if it grows while it is read).
FileRead readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why,
                       std::uint64_t limit = UINT64_MAX);

} // namespace nqv
