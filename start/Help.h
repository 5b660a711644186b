#pragma once
// What --help prints, for each program: its usage, its arguments, the options of the table it
// takes, and the simulated set-ups.
#include <string>
#include <vector>

namespace nqv {

// The console program's usage line(s), as its usage errors repeat them.
std::string consoleUsage(const std::string& program);
std::string consoleHelp(const std::string& program);
std::string windowHelp(const std::string& program);

// The options each program's --help lists, in its order: the console program lists the whole table.
const std::vector<std::string>& consoleOptionNames();
const std::vector<std::string>& windowOptionNames();

} // namespace nqv
