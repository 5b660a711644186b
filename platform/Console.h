#pragma once
// The console the program writes to, as a file descriptor.
#include <string_view>

namespace nqv::platform {

constexpr int kStandardError = 2;

// Readies `fd` for the console program's output and says whether it is a terminal that can redraw a
// line in place ("\r" and "ESC [ K"). The bytes written are the same on every system: on Windows the
// descriptor is put in binary mode (no "\n" becomes "\r\n"), a console gets virtual-terminal processing
// and UTF-8 output switched on for the life of the process.
bool prepareConsole(int fd);
// The terminal's width in columns, or 0 when it is not known.
int terminalColumns(int fd);
// Writes all bytes; false when the output has gone (nowhere left to report to).
bool writeAll(int fd, std::string_view bytes);
// Writes one line whole, or as near to not at all as the output lets it be told. An output that takes
// nothing for now (set non-blocking by whoever shares it, and full) is waited for, as a blocking one
// would be; a line that a regular file took only part of before the write failed (a full disk) is
// cut off again, so that the next line does not continue it. False when the line is not there
// whole, with `error` the system's reason (errno), and `torn` set when part of it stayed (the next
// line is then best begun on a line of its own). Not for a signal handler.
bool writeLine(int fd, std::string_view line, int& error, bool& torn);
// As writeAll, giving up once `milliseconds` have passed without the output taking the rest (a
// reader that stalled): false then, with part of the bytes maybe written. Async-signal-safe, for a
// forced exit, which must end however the reader behaves. On Windows it waits as writeAll does.
bool writeAllWithin(int fd, std::string_view bytes, int milliseconds);

} // namespace nqv::platform
