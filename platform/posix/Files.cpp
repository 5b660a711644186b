/*
 * Input files on POSIX are a bare descriptor, and every query reads fstat on it, so no data is
 * read. The probe flag opens without blocking, so size and type can be checked on a FIFO or a
 * device. The modification and change times are folded into one nanosecond count; with the file
 * identity, these marks are meant only to be compared between two readings.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nqv::platform {

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InputFile::open(const std::string& utf8Path, bool probe, std::string& why)
{
    if (m_fd >= 0)
        ::close(m_fd);
    // O_NONBLOCK for a probe keeps open() from waiting for a FIFO's writer.
    m_fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | (probe ? O_NONBLOCK : 0));
    if (m_fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool InputFile::isRegular(std::string& why) const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return false;
    }
    return true;
}

long long InputFile::size(std::string& why) const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    return static_cast<long long>(st.st_size);
}

bool InputFile::modified(std::int64_t& when, std::string& why) const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // Only ever compared for equality: a time far outside the clock's range wraps instead of
    // overflowing.
    when = std::int64_t(std::uint64_t(st.st_mtim.tv_sec) * 1000000000u + std::uint64_t(st.st_mtim.tv_nsec));
    return true;
}

bool InputFile::changeMark(std::int64_t& changed, std::uint64_t& fileId, std::string& why) const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // The status-change time cannot be set by a program, unlike the modification time, so a write
    // then a reset mtime still changes this value.
    changed = std::int64_t(std::uint64_t(st.st_ctim.tv_sec) * 1000000000u + std::uint64_t(st.st_ctim.tv_nsec));
    // The inode XORed with the device shifted left 48 bits, so the same inode on two devices
    // usually gives different ids.
    fileId = std::uint64_t(st.st_ino) ^ (std::uint64_t(st.st_dev) << 48);
    return true;
}

long long InputFile::read(std::uint8_t* data, std::size_t size, std::string& why)
{
    // Reads interrupted by a signal are retried, so -1 always means a real error.
    for (;;) {
        const ssize_t n = ::read(m_fd, data, size);
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            why = std::strerror(errno);
            return -1;
        }
    }
}

bool pathInfo(const std::string& utf8Path, PathInfo& info)
{
    struct stat st {};
    if (::stat(utf8Path.c_str(), &st) != 0)
        return false;
    info.directory = S_ISDIR(st.st_mode);
    // Whole seconds only, unlike modified() above.
    info.modified = st.st_mtime;
    return true;
}

} // namespace nqv::platform
