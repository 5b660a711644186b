#pragma once
// termios2 settings worked out as plain values, without touching a device. Only for files that do not
// include <termios.h>.
#include "link/linux/SerialLine.h"

#include <asm/termbits.h>

#include <cstdint>

namespace nqv {

// Any rate through BOTHER, the same for input and output. False for 0, which means "hang up".
bool applyRate(termios2& t, std::uint32_t baud);
// The output rate a termios2 describes, either as BOTHER or as one of the fixed B constants; 0 for B0
// or an unknown code.
std::uint32_t rateOf(const termios2& t);
// Whether the driver's read-back rate is the one asked for, within what a UART tolerates.
bool rateAccepted(std::uint32_t asked, std::uint32_t readBack);

// Raw mode for a binary protocol: no echo, no signals, no line editing, no character translation,
// no software or hardware flow control, no hang-up at the close (HUPCL); CLOCAL and CREAD; a read
// is satisfied by one byte.
void applyRaw(termios2& t);
// False (and t unchanged) for a format the device interface does not know.
bool applyFormat(termios2& t, int wordLength, int stopBits, int parity);
LineFormat formatOf(const termios2& t);

} // namespace nqv
