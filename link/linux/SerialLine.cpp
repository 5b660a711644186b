/*
 * Wraps the tty ioctls the backend uses, on the kernel's termios2 so any baud rate can be set.
 * Each setter reads the current settings, changes only its part through the Termios2 helpers and
 * writes them back, so the other fields keep their values. saveLine and restoreLine copy termios2
 * as opaque bytes into SavedLine together with the low-latency flag, for the close and the forced
 * exit to put back.
 */
#include "link/linux/SerialLine.h"
#include "link/linux/Termios2.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace nqv {

namespace {

int getTermios(int fd, termios2& t) { return ioctl(fd, TCGETS2, &t) == 0 ? 0 : errno; }
// TCSETS2 applies at once: nothing here needs to wait for output to drain first.
int setTermios(int fd, const termios2& t) { return ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno; }

} // namespace

// Guards the memcpy in saveLine and restoreLine: termios2 must fit the header's opaque buffer.
static_assert(sizeof(termios2) <= sizeof(SavedLine::bytes));

int saveLine(int fd, SavedLine& saved)
{
    termios2 t{};
    if (const int e = getTermios(fd, t))
        return e;
    std::memcpy(saved.bytes, &t, sizeof t);
    serial_struct ss{};
    // -1 records that TIOCGSERIAL failed (a pseudo-terminal), so restoreLine leaves the flag
    // alone.
    saved.lowLatency = ioctl(fd, TIOCGSERIAL, &ss) == 0 ? int((ss.flags & ASYNC_LOW_LATENCY) != 0) : -1;
    return 0;
}

int restoreLine(int fd, const SavedLine& saved)
{
    termios2 t;
    std::memcpy(&t, saved.bytes, sizeof t);
    const int e = setTermios(fd, t);
    // Set again only where it differs: each change sends the converter its latency timer.
    serial_struct ss{};
    if (saved.lowLatency >= 0 && ioctl(fd, TIOCGSERIAL, &ss) == 0 &&
        int((ss.flags & ASYNC_LOW_LATENCY) != 0) != saved.lowLatency) {
        ss.flags = saved.lowLatency ? (ss.flags | ASYNC_LOW_LATENCY) : (ss.flags & ~ASYNC_LOW_LATENCY);
        // The termios error comes first: a flag error is returned only when the settings
        // themselves were put back.
        if (ioctl(fd, TIOCSSERIAL, &ss) != 0 && e == 0)
            return errno;
    }
    return e;
}

int dropOutput(int fd) { return ioctl(fd, TCFLSH, TCOFLUSH) == 0 ? 0 : errno; }

int makeRawLine(int fd)
{
    termios2 t{};
    if (const int e = getTermios(fd, t))
        return e;
    applyRaw(t);
    return setTermios(fd, t);
}

int setLineRate(int fd, std::uint32_t baud)
{
    termios2 t{};
    if (const int e = getTermios(fd, t))
        return e;
    // A rate applyRate refuses, 0 among them, returns EINVAL before anything reaches the port.
    if (!applyRate(t, baud))
        return EINVAL;
    if (const int e = setTermios(fd, t))
        return e;
    // The driver rewrites the settings with the rate it really took (ftdi_sio falls back to 9600
    // for a rate its chip cannot make).
    termios2 back{};
    if (const int e = getTermios(fd, back))
        return e;
    // If the driver fell back to another rate, that rate stays set on the port while the caller
    // still gets EINVAL.
    return rateAccepted(baud, rateOf(back)) ? 0 : EINVAL;
}

int setLineFormat(int fd, int wordLength, int stopBits, int parity)
{
    termios2 t{};
    if (const int e = getTermios(fd, t))
        return e;
    if (!applyFormat(t, wordLength, stopBits, parity))
        return EINVAL;
    return setTermios(fd, t);
}

std::optional<LineFormat> readLineFormat(int fd)
{
    termios2 t{};
    if (getTermios(fd, t) != 0)
        return std::nullopt;
    return formatOf(t);
}

int requestLowLatency(int fd)
{
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0)
        return errno;
    // Already set: no TIOCSSERIAL, so the converter is not sent its latency timer again.
    if (ss.flags & ASYNC_LOW_LATENCY)
        return 0;
    ss.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &ss) == 0 ? 0 : errno;
}

int flushLine(int fd) { return ioctl(fd, TCFLSH, TCIOFLUSH) == 0 ? 0 : errno; }

int bytesWaiting(int fd)
{
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0)
        return -1;
    return n;
}

int claimExclusive(int fd) { return ioctl(fd, TIOCEXCL) == 0 ? 0 : errno; }

int releaseExclusive(int fd) { return ioctl(fd, TIOCNXCL) == 0 ? 0 : errno; }

} // namespace nqv
