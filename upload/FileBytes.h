#pragma once
// Input files of the update, read whole.
#include <cstdint>
#include <string>
#include <vector>

namespace nqv {

// Whether `path` names a regular file that this process can open for reading. On false, `why` says
// what is wrong in the system's words.
bool isReadableFile(const std::string& path, std::string* why = nullptr);

enum class FileRead {
    Read,       // `bytes` holds the whole file
    NotOpened,  // not a regular file this process can open (as isReadableFile)
    ReadFailed, // opened, but reading it failed
};

// Reads the whole file, opening it once; unless Read, `why` holds the system's reason.
FileRead readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why);

} // namespace nqv
