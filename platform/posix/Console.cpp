/*
 * Console output on POSIX goes straight to the descriptor, so there is nothing to convert.
 * writeAll loops over partial writes. writeLine also waits out a non-blocking output that is full,
 * and cuts back a partial line in a regular file. writeAllWithin bounds the whole write by a
 * deadline on the monotonic clock, so a forced exit cannot hang on a stalled reader.
 */
#include "platform/Console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>

namespace nqv::platform {

// Nothing is switched on here; the result only says whether `fd` is a terminal.
bool prepareConsole(int fd) { return ::isatty(fd) != 0; }

int terminalColumns(int fd)
{
    struct winsize ws {};
    // A reported width of 0 counts as unknown, the same as a failed query.
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 0;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write that took nothing returns false rather than looping forever.
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

bool writeLine(int fd, std::string_view line, int& error, bool& torn)
{
    error = 0;
    torn = false;
    struct stat st {};
    const bool file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // The offset where the line begins is taken only for a regular file, the one case where a torn
    // line can be cut back.
    const off_t start = file ? ::lseek(fd, 0, SEEK_CUR) : -1;
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Room comes as the reader takes what waits; a reader that went away ends the wait too.
            pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
            (void)::poll(&p, 1, 1000);
            continue;
        }
        // A write that returned 0 sets no errno, so ENOSPC is given as the reason.
        error = n < 0 ? errno : ENOSPC;
        break;
    }
    if (done == line.size())
        return true;
    if (done > 0) {
        // Only where nothing was written after it (another writer of the same file).
        struct stat now {};
        // Example: start 100 and done 40, with the file still 140 bytes long, is cut back to 100
        // and the offset is moved back to 100. A different size means someone else wrote after
        // this line, so it stays.
        const bool cut = file && start >= 0 && ::fstat(fd, &now) == 0 && now.st_size == start + off_t(done) &&
            ::ftruncate(fd, start) == 0 && ::lseek(fd, start, SEEK_SET) == start;
        torn = !cut;
    }
    return false;
}

namespace {

long long monotonicMilliseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

} // namespace

bool writeAllWithin(int fd, std::string_view bytes, int milliseconds)
{
    // Example: 500 milliseconds give a deadline 500 ms from now, and every poll below waits only
    // for what remains of it.
    const long long end = monotonicMilliseconds() + milliseconds;
    while (!bytes.empty()) {
        const long long left = end - monotonicMilliseconds();
        if (left <= 0)
            return false;
        pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (p.revents & (POLLERR | POLLNVAL)))
            return false;
        // A pipe with room takes up to PIPE_BUF bytes without blocking; a file or terminal takes them.
        const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

} // namespace nqv::platform
