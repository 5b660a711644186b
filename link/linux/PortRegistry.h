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
// registered port. Async-signal-safe (ioctl only).
void restoreOpenPortsNow();

} // namespace nqv
