#pragma once
// Standard error as the console program's screen: whole lines, plus at most one status line that a
// terminal redraws in place (the progress bar). Other lines are printed above the status line.
#include <string>
#include <string_view>

namespace nqv {

class Console {
public:
    explicit Console(int fd);

    // Whether the output is a terminal that can redraw a line in place.
    bool isTerminal() const { return m_terminal; }
    int columns() const;

    // Prints text followed by a line break; a lone carriage return in it becomes a line break too.
    void line(std::string_view text);
    // Shows (or replaces) the status line. Only on a terminal; elsewhere it is ignored.
    void setStatus(std::string text);
    // Leaves the status line as an ordinary line and starts afresh below it.
    void keepStatus();

    // Carriage returns that stand alone become line breaks ("\r\n" stays one break).
    static std::string lineBreaks(std::string_view text);

private:
    void write(std::string_view bytes);
    void eraseStatus();

    int m_fd;
    bool m_terminal;
    std::string m_status;
    bool m_statusShown = false;
};

} // namespace nqv
