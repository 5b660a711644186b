#include "tests/support/TestPlatform.h"

#include <windows.h>

#include <cstdlib>

namespace nqv::test {

void setTimeZone(const char* tz)
{
    // The C library reads TZ from its own copy of the environment: _putenv_s keeps both in step.
    // An empty value removes the variable.
    // Wine's C library applies a rule's summer time in mktime() only until TZ is set a second time,
    // and never in localtime(); setting it twice makes both agree (both without summer time) so a
    // stamp made with the one reads back with the other. On Windows the second setting changes nothing.
    for (const char* value : {"", tz ? tz : ""}) {
        ::_putenv_s("TZ", value);
        ::_tzset();
    }
}

bool setModificationTime(const std::filesystem::path& file, std::time_t seconds, long nanoseconds, std::string& why)
{
    const HANDLE h = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = "CreateFileW failed, error " + std::to_string(::GetLastError());
        return false;
    }
    // FILETIME counts 100 ns steps since 1 January 1601; finer parts are dropped, as the file system does.
    const unsigned long long ticks =
        (unsigned long long)(seconds + 11644473600LL) * 10000000ULL + (unsigned long long)(nanoseconds / 100);
    FILETIME ft;
    ft.dwLowDateTime = DWORD(ticks);
    ft.dwHighDateTime = DWORD(ticks >> 32);
    const bool ok = ::SetFileTime(h, nullptr, &ft, &ft) != 0;
    if (!ok)
        why = "SetFileTime failed, error " + std::to_string(::GetLastError());
    ::CloseHandle(h);
    return ok;
}

const char* existingRootFolder()
{
    // "/windows" is the Windows folder of the current drive; Wine reads a leading "/" as a path of
    // the host system instead, where "/bin" is the folder that exists.
    std::error_code ec;
    return std::filesystem::is_directory("/windows", ec) ? "/windows" : "/bin";
}

const char* d2xxLibraryName() { return "ftd2xx.dll"; }

const char* libraryPathVariable() { return "PATH"; }

bool systemHasLibrary(const char* name)
{
    HMODULE library = ::LoadLibraryA(name);
    if (library)
        ::FreeLibrary(library);
    return library != nullptr;
}

} // namespace nqv::test
