/*
 * argv[0], the program name, is dropped; an argc of 0 gives no arguments.
 */
#include "platform/Arguments.h"

namespace nqv::platform {

std::vector<std::string> programArguments(int argc, char** argv)
{
    if (argc < 1)
        return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

} // namespace nqv::platform
