#include "platform/AppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nqv::platform {

namespace {

// The outcome of one append, without words: callable from a signal handler.
struct Appended {
    ssize_t written = 0; // -1: the write failed
    int error = 0;       // errno of the failed call
    bool flushed = false;
};

Appended appendOnce(int fd, std::string_view record)
{
    Appended a;
    // One write: with O_APPEND the kernel places it at the end in one piece, so records of other
    // processes go before or after it, never into it. Not split into a loop on purpose: a second
    // write could land after another process's record.
    do {
        a.written = ::write(fd, record.data(), record.size());
    } while (a.written < 0 && errno == EINTR);
    if (a.written < 0) {
        a.error = errno;
        return a;
    }
    if (std::size_t(a.written) != record.size()) {
        // A full disk took part of it: cut the torn part off again, so the file ends with a whole
        // record. Only when nothing was appended after it (another station sharing the file).
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        struct stat st {};
        if (a.written > 0 && end >= a.written && ::fstat(fd, &st) == 0 && st.st_size == end) {
            // The record is reported lost whether or not the cut succeeds.
            const int cut = ::ftruncate(fd, end - a.written);
            (void)cut;
        }
        return a;
    }
    a.flushed = ::fdatasync(fd) == 0;
    if (!a.flushed)
        a.error = errno;
    return a;
}

// The file at `path`, opened to append, if it is a regular file: -1 otherwise (errno set; ENXIO for
// a FIFO without a reader, EINVAL for anything else that is no regular file). Async-signal-safe.
int openForAppend(const char* path)
{
    // O_NONBLOCK: a FIFO would otherwise hold the open until a reader comes.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    (void)::fcntl(fd, F_SETFL, O_APPEND); // writes wait for the disk as usual
    return fd;
}

// Whether `path` still names the file open as `fd`. Async-signal-safe.
bool namesOpenFile(int fd, const char* path)
{
    struct stat mine {
    }, other{};
    return ::fstat(fd, &mine) == 0 && ::stat(path, &other) == 0 && mine.st_dev == other.st_dev &&
        mine.st_ino == other.st_ino;
}

} // namespace

AppendFile::~AppendFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool AppendFile::open(const std::string& utf8Path, std::string& why)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_path = utf8Path;
    m_fd = openForAppend(m_path.c_str());
    if (m_fd < 0) {
        why = errno == ENXIO || errno == EINVAL ? "not a regular file" : std::strerror(errno);
        return false;
    }
    return true;
}

bool AppendFile::followPath(std::string& why)
{
    if (m_path.empty())
        return m_fd >= 0;
    if (m_fd >= 0 && namesOpenFile(m_fd, m_path.c_str()))
        return true;
    // Rotated or removed: the records go to the file at the name from now on.
    const int fd = openForAppend(m_path.c_str());
    if (fd < 0) {
        why = std::string("cannot open it again: ") +
            (errno == ENXIO || errno == EINVAL ? "not a regular file" : std::strerror(errno));
        return false;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    return true;
}

bool AppendFile::isSameFileAs(const std::string& utf8Path) const
{
    struct stat mine {
    }, other{};
    return m_fd >= 0 && ::fstat(m_fd, &mine) == 0 && ::stat(utf8Path.c_str(), &other) == 0 &&
        mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

bool AppendFile::append(std::string_view record, std::string& why)
{
    if (m_fd < 0 && m_path.empty()) {
        why = "not open";
        return false;
    }
    if (!followPath(why))
        return false;
    const Appended a = appendOnce(m_fd, record);
    if (a.written < 0) {
        why = std::strerror(a.error);
        return false;
    }
    if (std::size_t(a.written) != record.size()) {
        why = "only " + std::to_string(a.written) + " of " + std::to_string(record.size()) +
            " bytes written (disk full?)";
        return false;
    }
    if (!a.flushed) {
        why = std::strerror(a.error);
        return false;
    }
    return true;
}

bool AppendFile::appendFromSignalHandler(std::string_view record)
{
    if (!m_path.empty() && (m_fd < 0 || !namesOpenFile(m_fd, m_path.c_str()))) {
        // As followPath, without words; the old descriptor is left to the process's end.
        const int fd = openForAppend(m_path.c_str());
        if (fd < 0)
            return false;
        m_fd = fd;
    }
    if (m_fd < 0)
        return false;
    const Appended a = appendOnce(m_fd, record);
    return a.written >= 0 && std::size_t(a.written) == record.size() && a.flushed;
}

} // namespace nqv::platform
