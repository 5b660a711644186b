#pragma once
// What an Intel HEX firmware file is, stated a second time for the fuzz harnesses, apart from the
// program's own check (upload/IntelHex.h): a file is taken or refused, on a line, the same by both.
#include <cstddef>
#include <optional>
#include <string>

namespace nqv::fuzz {

// The line of the first thing wrong, none when the file is Intel HEX.
std::optional<std::size_t> intelHexModel(const std::string& text);

} // namespace nqv::fuzz
