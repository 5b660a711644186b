#pragma once
// The tty calls the backend needs, on an open file descriptor. Declared without any system header:
// the implementation speaks termios2 (<asm/termbits.h>), which cannot share a file with <termios.h>.
#include <cstdint>
#include <optional>

namespace nqv {

// Rate and data format as the driver holds them; stopBits and parity in the device interface's
// numbering (stop bits 0 = one, 2 = two; parity 0 none, 1 odd, 2 even, 3 mark, 4 space).
struct LineFormat {
    std::uint32_t baud = 0;
    int wordLength = 8;
    int stopBits = 0;
    int parity = 0;
    bool operator==(const LineFormat&) const = default;
};

// A port's settings as the driver holds them (termios2), kept to be put back: opaque here, as the
// header may not include the kernel's tty definitions. With them the driver's low-latency flag, which
// outlives the open (on a converter it sets the latency timer until the next plug-in).
struct SavedLine {
    alignas(4) unsigned char bytes[64];
    int lowLatency = -1; // -1: the port has no serial settings; else whether the flag was set
};

// Each returns 0 or the errno of the failing call.

// Reads the settings and the low-latency flag (ENOTTY: fd is no terminal at all).
int saveLine(int fd, SavedLine& saved);
// Puts saved settings back at once, without waiting for output to drain, and the low-latency flag
// where it changed. Only ioctls: safe in a signal handler.
int restoreLine(int fd, const SavedLine& saved);
// Drops what waits to be sent (TCOFLUSH). Safe in a signal handler.
int dropOutput(int fd);

// Raw bytes both ways, no flow control, receiver on, modem lines ignored, 8N1.
int makeRawLine(int fd);
// Sets the rate and reads back the rate the driver took; EINVAL when it took another rate or the
// rate is 0 (which would hang up the line instead).
int setLineRate(int fd, std::uint32_t baud);
// EINVAL for a format outside the ones in LineFormat.
int setLineFormat(int fd, int wordLength, int stopBits, int parity);
// Works on a pseudo-terminal's master too, where it shows the settings of the far end.
std::optional<LineFormat> readLineFormat(int fd);
// Asks the driver to hand each received chunk over at once (ASYNC_LOW_LATENCY), changing no other
// flag. Fails on devices without serial settings, such as pseudo-terminals.
int requestLowLatency(int fd);
// Drops what waits in the kernel's receive and transmit buffers.
int flushLine(int fd);
// Bytes waiting in the kernel's receive buffer, or -1 with errno set.
int bytesWaiting(int fd);
// No other open of the tty succeeds while fd is open (TIOCEXCL), until releaseExclusive. The kernel
// only drops the claim by itself at the tty's last close, which may never come while some other
// program keeps it open.
int claimExclusive(int fd);
int releaseExclusive(int fd);

} // namespace nqv
