#include "platform/Arguments.h"
#include "platform/windows/Utf8.h"

#include <shellapi.h>

namespace nqv::platform {

std::vector<std::string> programArguments(int, char**)
{
    // The narrow argv holds the names in the ANSI code page, which loses what it cannot spell.
    int n = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    std::vector<std::string> args;
    if (!wide)
        return args;
    for (int i = 1; i < n; ++i)
        args.push_back(narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

} // namespace nqv::platform
