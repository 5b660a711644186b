#pragma once
// Input files of the update, read whole.
#include <cstdint>
#include <string>
#include <vector>

namespace nqv {

// Whether `path` names a regular file that this process can open for reading. On false, `why` says
// what is wrong in the system's words.
bool isReadableFile(const std::string& path, std::string* why = nullptr);

// Reads the whole file; on false `why` holds the system's reason.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why);

} // namespace nqv
