#include "link/linux/Termios2.h"

#include <array>
#include <utility>

namespace nqv {

namespace {

constexpr tcflag_t kBothSpeedBits = CBAUD | (CBAUD << IBSHIFT);

// The fixed codes a driver may report even when BOTHER was asked for.
constexpr std::array<std::pair<tcflag_t, std::uint32_t>, 31> kFixedRates{{
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
    {B460800, 460800},
    {B500000, 500000},
    {B576000, 576000},
    {B921600, 921600},
    {B1000000, 1000000},
    {B1152000, 1152000},
    {B1500000, 1500000},
    {B2000000, 2000000},
    {B2500000, 2500000},
    {B3000000, 3000000},
    {B3500000, 3500000},
    {B4000000, 4000000},
    {B0, 0},
}};

} // namespace

bool applyRate(termios2& t, std::uint32_t baud)
{
    if (baud == 0)
        return false;
    // BOTHER even for the classic rates: a B38400 code would be remapped by a driver that still has
    // a custom divisor ("setserial spd_cust") left over from another program.
    t.c_cflag = (t.c_cflag & ~kBothSpeedBits) | BOTHER;
    t.c_ospeed = baud;
    t.c_ispeed = baud;
    return true;
}

std::uint32_t rateOf(const termios2& t)
{
    const tcflag_t code = t.c_cflag & CBAUD;
    if (code == BOTHER)
        return t.c_ospeed;
    for (const auto& [c, rate] : kFixedRates)
        if (c == code)
            return rate;
    return 0;
}

bool rateAccepted(std::uint32_t asked, std::uint32_t readBack)
{
    if (asked == 0 || readBack == 0)
        return false;
    const double ratio = double(readBack) / double(asked);
    return ratio > 0.97 && ratio < 1.03;
}

void applyRaw(termios2& t)
{
    t.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    // No HUPCL while the program holds the port: when the converter is pulled out, the kernel would
    // lower its modem lines at the hang-up, a request to a device that is no longer there. The
    // settings put back at the close bring the user's HUPCL back.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // VMIN 0 would make poll() report "readable" with nothing there; the descriptor is non-blocking,
    // so VMIN 1 never makes a read wait.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

bool applyFormat(termios2& t, int wordLength, int stopBits, int parity)
{
    tcflag_t size = 0;
    switch (wordLength) {
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
    }
    if (stopBits != 0 && stopBits != 2)
        return false;
    tcflag_t par = 0;
    switch (parity) {
    case 0: break;
    case 1: par = PARENB | PARODD; break;
    case 2: par = PARENB; break;
    case 3: par = PARENB | CMSPAR | PARODD; break; // mark: the stick bit always 1
    case 4: par = PARENB | CMSPAR; break;          // space: always 0
    default: return false;
    }
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    t.c_cflag |= size | par | (stopBits == 2 ? CSTOPB : 0);
    return true;
}

LineFormat formatOf(const termios2& t)
{
    LineFormat f;
    f.baud = rateOf(t);
    switch (t.c_cflag & CSIZE) {
    case CS5: f.wordLength = 5; break;
    case CS6: f.wordLength = 6; break;
    case CS7: f.wordLength = 7; break;
    default: f.wordLength = 8; break;
    }
    f.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    if (!(t.c_cflag & PARENB))
        f.parity = 0;
    else if (t.c_cflag & CMSPAR)
        f.parity = (t.c_cflag & PARODD) ? 3 : 4;
    else
        f.parity = (t.c_cflag & PARODD) ? 1 : 2;
    return f;
}

} // namespace nqv
