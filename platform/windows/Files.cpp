/*
 * Gives InputFile its Windows side: the UTF-8 path is widened for _wopen, and the descriptor it
 * returns answers everything else. Kind and size come from _fstat64, the write time and change
 * mark from the system handle behind the descriptor, and reads go in capped chunks; pathInfo looks
 * at a path without opening it.
 */
#include "platform/Files.h"
#include "platform/windows/Utf8.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

namespace nqv::platform {

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::_close(m_fd);
}

// The bool argument is not used here. An open descriptor is closed first, so a second open moves
// to the new file; on failure m_fd stays negative and why holds the runtime's message.
bool InputFile::open(const std::string& utf8Path, bool, std::string& why)
{
    if (m_fd >= 0)
        ::_close(m_fd);
    // Binary: text mode would turn CR LF into LF and end the file at the first 0x1A byte.
    m_fd = ::_wopen(widen(utf8Path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (m_fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool InputFile::isRegular(std::string& why) const
{
    struct _stat64 st {};
    if (::_fstat64(m_fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        why = "not a regular file";
        return false;
    }
    return true;
}

long long InputFile::size(std::string& why) const
{
    struct _stat64 st {};
    if (::_fstat64(m_fd, &st) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

bool InputFile::modified(std::int64_t& when, std::string& why) const
{
    // The C runtime's stat has whole seconds only; the system records 100 ns.
    FILETIME written{};
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(m_fd));
    if (h == INVALID_HANDLE_VALUE || !::GetFileTime(h, nullptr, nullptr, &written)) {
        why = "cannot read the file's modification time";
        return false;
    }
    // A FILETIME splits one 64-bit count of 100 ns intervals into two 32-bit halves: the high half
    // shifted up and ORed with the low rebuilds it.
    when = std::int64_t(std::uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime);
    return true;
}

bool InputFile::changeMark(std::int64_t& changed, std::uint64_t& fileId, std::string& why) const
{
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(m_fd));
    FILE_BASIC_INFO basic{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandle(h, &info)) {
        why = "cannot read the file's change time";
        return false;
    }
    changed = basic.ChangeTime.QuadPart;
    // The file index is XORed with the volume serial moved into the upper half, so one index on
    // two volumes gives two different ids.
    fileId = (std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ^
        (std::uint64_t(info.dwVolumeSerialNumber) << 32);
    return true;
}

long long InputFile::read(std::uint8_t* data, std::size_t size, std::string& why)
{
    // _read takes an unsigned count and returns an int, so one call asks at most 0x40000000 bytes;
    // a larger request comes back short and the caller reads on. 0 means the end of the file, -1
    // an error with why set.
    const unsigned chunk = size > 0x40000000 ? 0x40000000u : unsigned(size);
    const int n = ::_read(m_fd, data, chunk);
    if (n < 0)
        why = std::strerror(errno);
    return n;
}

bool pathInfo(const std::string& utf8Path, PathInfo& info)
{
    struct _stat64 st {};
    if (::_wstat64(widen(utf8Path).c_str(), &st) != 0)
        return false;
    info.directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
    info.modified = std::time_t(st.st_mtime);
    return true;
}

} // namespace nqv::platform
