#pragma once
// The serial ports this process holds open, each with the settings it had before, kept where a signal
// handler can reach them: when the program is ended at once (a second Ctrl-C), every port gets its
// settings back and its exclusive claim released before the process goes, as an orderly close does.
#include "link/linux/SerialLine.h"

namespace nqv {

// Registers fd, however many are open (the table grows here, never in the signal handler).
void registerOpenPort(int fd, const SavedLine& saved);
void unregisterOpenPort(int fd);

// For the signal handler: drops unsent output, puts the settings back and releases TIOCEXCL on each
// registered port. Async-signal-safe (ioctl, clock_gettime and clock_nanosleep only). It first waits, at most 100 ms,
// for a change another thread is making to a port (PortChange) to end.
void restoreOpenPortsNow();

// Held around every change of an open port's settings or claim. The forced exit runs in one thread
// while the station's updates go on in others: without this, an update could make its port raw again
// just after the forced exit gave it back. Once the forced exit has begun, a change that would start
// waits for the process to end instead.
class PortChange {
public:
    PortChange();
    ~PortChange();
    PortChange(const PortChange&) = delete;
    PortChange& operator=(const PortChange&) = delete;
};

} // namespace nqv
