#pragma once
// What the tests need of the system beyond standard C++: one file per system beside this header.
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace nqv::test {

// Sets the time zone rule TZ for this process, or removes it (null), and makes the C library read it.
void setTimeZone(const char* tz);

// Sets a file's modification (and access) time; false with the reason in `why`.
bool setModificationTime(const std::filesystem::path& file, std::time_t seconds, long nanoseconds, std::string& why);

// A folder that exists at the root of the file system ("/" on Linux, the current drive on Windows).
const char* existingRootFolder();

// FTDI's driver library by the name the program loads it ("libftd2xx.so", "ftd2xx.dll"), and the
// variable that tells the system's loader where else to look for it (LD_LIBRARY_PATH, PATH).
const char* d2xxLibraryName();
const char* libraryPathVariable();
// Whether the system's loader finds a library of that name by itself (a real FTDI driver installed).
bool systemHasLibrary(const char* name);

// A path as the program gets it: UTF-8, whatever the system's own encoding of names.
inline std::string utf8(const std::filesystem::path& p)
{
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// A UTF-8 name as a path; std::filesystem would read a plain string in the ANSI code page on Windows.
inline std::filesystem::path fromUtf8(const std::string& name)
{
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// A new, empty folder under the system's temporary folder.
inline std::filesystem::path makeTempDir(const std::string& prefix)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto p = base / (prefix + std::to_string(random() % 1000000000));
        std::error_code ec;
        if (std::filesystem::create_directory(p, ec))
            return p;
    }
    throw std::filesystem::filesystem_error("no temporary folder", base, std::make_error_code(std::errc::file_exists));
}

} // namespace nqv::test
