#include "platform/AppendFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nqv::platform {

AppendFile::~AppendFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool AppendFile::open(const std::string& utf8Path, std::string& why)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = ::open(utf8Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool AppendFile::append(std::string_view record, std::string& why)
{
    if (m_fd < 0) {
        why = "not open";
        return false;
    }
    // One write: with O_APPEND the kernel places it at the end in one piece, so records of other
    // processes go before or after it, never into it. Not split into a loop on purpose: a second
    // write could land after another process's record.
    ssize_t n;
    do {
        n = ::write(m_fd, record.data(), record.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        why = std::strerror(errno);
        return false;
    }
    if (std::size_t(n) != record.size()) {
        why = "only " + std::to_string(n) + " of " + std::to_string(record.size()) + " bytes written (disk full?)";
        return false;
    }
    if (::fdatasync(m_fd) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace nqv::platform
