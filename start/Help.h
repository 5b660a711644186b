#pragma once
// What --help prints, for each program: its usage, its arguments, the options of the table it
// takes, and the simulated set-ups.
#include <string>

namespace nqv {

// The console program's usage line(s), as its usage errors repeat them.
std::string consoleUsage(const std::string& program);
std::string consoleHelp(const std::string& program);
std::string windowHelp(const std::string& program);

} // namespace nqv
