/*
 * Treats one file descriptor as a screen of whole lines plus one optional status line. On a
 * terminal, line() erases the status line, prints, and writes the status again below. setStatus
 * only acts on a terminal. keepStatus turns the shown status into an ordinary line.
 */
#include "terminal/Console.h"

#include "platform/Console.h"

#include <cstdlib>
#include <cstring>

namespace nqv {

namespace {

// Redrawing in place is off if the platform cannot prepare the console, or if TERM is "dumb".
bool capableTerminal(int fd)
{
    if (!platform::prepareConsole(fd))
        return false;
    const char* term = std::getenv("TERM");
    return !(term && std::strcmp(term, "dumb") == 0);
}

} // namespace

Console::Console(int fd) : m_fd(fd), m_terminal(capableTerminal(fd)) {}

int Console::columns() const
{
    // Also falls back to 80 when the platform reports no width.
    const int columns = m_terminal ? platform::terminalColumns(m_fd) : 0;
    return columns > 0 ? columns : 80;
}

// For example, "a\rb\r\nc" becomes "a\nb\nc".
std::string Console::lineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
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
    // When the output has gone there is nowhere left to report to.
    platform::writeAll(m_fd, bytes);
}

void Console::eraseStatus()
{
    if (m_statusShown) {
        // Returns to the start of the line and clears it, so the next text takes the status line's
        // place.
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
    // Overwrites the current line in place; \033[K clears whatever was left from a longer status.
    write("\r" + m_status + "\033[K");
    m_statusShown = true;
}

void Console::keepStatus()
{
    // A line break keeps the shown status on screen. Clearing m_status stops line() from writing
    // it again.
    if (m_statusShown)
        write("\n");
    m_statusShown = false;
    m_status.clear();
}

} // namespace nqv
