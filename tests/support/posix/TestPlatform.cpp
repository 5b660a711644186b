/*
 * POSIX versions of the test platform calls, using setenv with tzset, utimensat and dlopen.
 */
#include "tests/support/TestPlatform.h"

#include <dlfcn.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nqv::test {

void setTimeZone(const char* tz)
{
    if (tz)
        ::setenv("TZ", tz, 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

bool setModificationTime(const std::filesystem::path& file, std::time_t seconds, long nanoseconds, std::string& why)
{
    // Both entries are the same, so the access time is set along with the modification time; flag
    // 0 follows symbolic links.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0)
        return true;
    why = std::strerror(errno);
    return false;
}

const char* existingRootFolder() { return "/bin"; }

const char* d2xxLibraryName() { return "libftd2xx.so"; }

const char* libraryPathVariable() { return "LD_LIBRARY_PATH"; }

bool systemHasLibrary(const char* name)
{
    // The library is closed again at once; only whether it loaded is returned.
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library)
        ::dlclose(library);
    return library != nullptr;
}

} // namespace nqv::test
