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

} // namespace

bool isReadableFile(const std::string& path, std::string* why)
{
    auto fail = [&](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (path.empty())
        return fail("no file name");
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return fail(std::strerror(errno));
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail("not a regular file");
    return true;
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why)
{
    bytes.clear();
    if (!isReadableFile(path, &why))
        return false;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        why = std::strerror(errno);
        return false;
    }
    std::uint8_t block[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), block, sizeof block);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            why = std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        bytes.insert(bytes.end(), block, block + n);
    }
}

} // namespace nqv
