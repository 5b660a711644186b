#include "upload/FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nqv {

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { if (m_fd >= 0) ::close(m_fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens a regular file for reading; -1 with `why` set otherwise. Non-blocking, so that a FIFO or a
// device named by mistake cannot hang the open; for a regular file the flag changes nothing.
int openRegularFile(const std::string& path, std::string& why)
{
    if (path.empty()) {
        why = "no file name";
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool isReadableFile(const std::string& path, std::string* why)
{
    std::string reason;
    Fd fd(openRegularFile(path, reason));
    if (fd.get() < 0 && why)
        *why = reason;
    return fd.get() >= 0;
}

FileRead readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why)
{
    bytes.clear();
    Fd fd(openRegularFile(path, why));
    if (fd.get() < 0)
        return FileRead::NotOpened;
    std::uint8_t block[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), block, sizeof block);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            why = std::strerror(errno);
            return FileRead::ReadFailed;
        }
        if (n == 0)
            return FileRead::Read;
        bytes.insert(bytes.end(), block, block + n);
    }
}

} // namespace nqv
