/*
 * Converts UTF-8 to UTF-16 and back in two passes each: one call to learn the length, one to
 * convert into a buffer of that length.
 */
#pragma once
// UTF-8 inside the program, UTF-16 at the Windows calls.
#include <windows.h>

#include <string>

namespace nqv::platform {

inline std::wstring widen(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

inline std::string narrow(const wchar_t* wide)
{
    if (!wide || !*wide)
        return {};
    // Length -1 counts the terminating zero too, so it is written into the buffer and dropped
    // afterwards.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    out.pop_back(); // the terminating zero
    return out;
}

} // namespace nqv::platform
