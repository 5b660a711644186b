/*
 * Gives tests a pseudo-terminal to stand in for a serial port. The constructor opens and unlocks a
 * non-blocking master, records the slave's path and keeps the slave open. send and receive move
 * bytes through the master, using poll to wait when it has no room or no data. cookedSettings and
 * claimedExclusively let a test set a port's settings beforehand and check them afterwards.
 */
#include "tests/linux/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace nqv::test {

PtyPair::PtyPair()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    m_slavePath = name;
    m_slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slaveHold >= 0)
        ::close(m_slaveHold);
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // Reset to -1 so that a second call, or the destructor after it, does not close the descriptor
    // again.
    m_master = -1;
}

void PtyPair::send(std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t r = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (r > 0) {
            done += std::size_t(r);
            continue;
        }
        // Reached when a write takes nothing, as when the buffer is full; a second with no room
        // throws.
        pollfd p{m_master, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0)
            throw std::runtime_error("the pseudo-terminal takes no more bytes");
    }
}

std::string PtyPair::receive(std::size_t n, Clock& clock, Duration timeout)
{
    std::string out;
    const Duration deadline = clock.now() + timeout;
    while (out.size() < n) {
        char buf[4096];
        // Never asks for more than is still missing, so out grows to at most n bytes.
        const ssize_t r = ::read(m_master, buf, std::min(sizeof buf, n - out.size()));
        if (r > 0) {
            out.append(buf, std::size_t(r));
            continue;
        }
        const Duration left = deadline - clock.now();
        if (left <= Duration::zero())
            break;
        pollfd p{m_master, POLLIN, 0};
        // The +1 keeps a remainder under one millisecond, which truncates to 0, from turning the
        // poll into a busy loop.
        poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
    }
    return out;
}

termios cookedSettings(int fd)
{
    termios t{};
    tcgetattr(fd, &t);
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ECHO | ECHOE | ICANON | ISIG | IEXTEN;
    // Seven data bits with parity on and PARODD untouched, so even parity if PARODD was clear.
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return t;
}

bool claimedExclusively(int fd)
{
    int on = 0;
    // An ioctl failure counts as not claimed.
    return ::ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
}

} // namespace nqv::test
