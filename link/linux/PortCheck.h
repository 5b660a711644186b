#pragma once
// A serial port named by the user (--port) that cannot be one: said at once, instead of trying to open
// it every second for the whole wait.
#include <filesystem>
#include <string>

namespace nqv {

// Why `node` is no serial port (a regular file, a FIFO, a folder, a character device that is not a
// terminal such as /dev/null or /dev/zero), or empty when it may be one or does not exist (yet).
// A character device that sysfs (under sysRoot) does not describe is opened for a moment to ask.
std::string whyNotASerialPort(const std::filesystem::path& node, const std::filesystem::path& sysRoot = "/sys");

} // namespace nqv
