#pragma once
// The fuzz harnesses: each takes one input, runs the code under test on it and checks the invariants
// (tests/fuzz/Check.h). The libFuzzer programs call them; the corpus test replays every stored input.
#include <cstddef>
#include <cstdint>

namespace nqv::fuzz {

// A whole update in virtual time against a converter whose every answer comes from the input.
void runReplies(const std::uint8_t* data, std::size_t size);
// The command line and the files it names, in a temporary folder.
void runCommandLine(const std::uint8_t* data, std::size_t size);
// The Intel HEX check of a firmware file, on raw bytes and on good files with a fault put in.
void runIntelHex(const std::uint8_t* data, std::size_t size);
// Discovery of the converters in a sysfs tree made from the input.
void runSysfs(const std::uint8_t* data, std::size_t size);

} // namespace nqv::fuzz
