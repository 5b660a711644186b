/*
 * Writes text lines to a file descriptor while keeping one status line at the bottom of a
 * terminal. setStatus redraws the status in place; line erases it, prints the text with plain
 * newline breaks, then draws the status again below. keepStatus leaves the status on screen and
 * starts afresh. When the descriptor is not a terminal or TERM is "dumb", setStatus does nothing,
 * so the output is plain lines.
 */
#include "cli/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nqv::cli {

namespace {

bool capableTerminal(int fd)
{
    // An unset TERM still counts as capable; only exactly "dumb" turns the status line off.
    if (!::isatty(fd))
        return false;
    const char* term = std::getenv("TERM");
    return !(term && std::strcmp(term, "dumb") == 0);
}

} // namespace

Console::Console(int fd) : m_fd(fd), m_terminal(capableTerminal(fd)) {}

int Console::columns() const
{
    struct winsize ws {};
    // Falls back to 80 when there is no terminal, the ioctl fails, or the width is reported as
    // zero.
    if (m_terminal && ::ioctl(m_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

std::string Console::lineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // A lone '\r' becomes '\n' and "\r\n" becomes a single '\n', so "a\rb\r\n" turns into
    // "a\nb\n".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                continue; // the "\n" that follows makes the break
            out.push_back('\n');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void Console::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        // A write interrupted by a signal is retried; any other failure drops the rest of the
        // text.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere left to report to
        bytes.remove_prefix(std::size_t(n));
    }
}

void Console::eraseStatus()
{
    if (m_statusShown) {
        write("\r\033[K");
        m_statusShown = false;
    }
}

void Console::line(std::string_view text)
{
    std::string out = lineBreaks(text);
    out.push_back('\n');
    eraseStatus();
    write(out);
    // The status line goes on below whatever was printed.
    if (!m_status.empty()) {
        write(m_status);
        m_statusShown = true;
    }
}

void Console::setStatus(std::string text)
{
    if (!m_terminal)
        return;
    m_status = std::move(text);
    // The leading '\r' returns to the start of the row so the new text overwrites the old, and
    // "\033[K" clears what a longer previous status left behind.
    write("\r" + m_status + "\033[K");
    m_statusShown = true;
}

void Console::keepStatus()
{
    if (m_statusShown)
        write("\n");
    m_statusShown = false;
    m_status.clear();
}

} // namespace nqv::cli
