#pragma once
// The process arguments, without the program name, as UTF-8. On Windows they come from the wide
// command line, so names outside the ANSI code page survive; `argv` is not used there.
#include <string>
#include <vector>

namespace nqv::platform {

std::vector<std::string> programArguments(int argc, char** argv);

} // namespace nqv::platform
