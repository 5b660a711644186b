#include "platform/Console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace nqv::platform {

namespace {

HANDLE consoleHandle(int fd)
{
    const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode))
        return nullptr;
    return h;
}

// The console's settings belong to the console, not to the process: give them back at the end.
HANDLE g_restoreHandle = nullptr;
DWORD g_restoreMode = 0;
UINT g_restoreCodePage = 0;

void restoreConsole()
{
    if (g_restoreHandle)
        ::SetConsoleMode(g_restoreHandle, g_restoreMode);
    if (g_restoreCodePage)
        ::SetConsoleOutputCP(g_restoreCodePage);
}

} // namespace

bool prepareConsole(int fd)
{
    ::_setmode(fd, _O_BINARY);
    const HANDLE h = consoleHandle(fd);
    if (!h)
        return false; // a pipe or a file
    DWORD mode = 0;
    ::GetConsoleMode(h, &mode);
    if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        // Consoles before Windows 10 cannot redraw with escape sequences: plain lines then.
        if (!::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
            return false;
    }
    const UINT codePage = ::GetConsoleOutputCP();
    if (codePage != CP_UTF8)
        ::SetConsoleOutputCP(CP_UTF8);
    if (!g_restoreHandle && !g_restoreCodePage) {
        g_restoreHandle = h;
        g_restoreMode = mode;
        g_restoreCodePage = codePage != CP_UTF8 ? codePage : 0;
        std::atexit(restoreConsole);
    }
    return true;
}

int terminalColumns(int fd)
{
    const HANDLE h = consoleHandle(fd);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!h || !::GetConsoleScreenBufferInfo(h, &info))
        return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 0;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const unsigned chunk = bytes.size() > 0x10000 ? 0x10000u : unsigned(bytes.size());
        const int n = ::_write(fd, bytes.data(), chunk);
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

// Windows' pipes and files block as they fill; a write that fails midway leaves what it wrote (the
// C runtime gives no safe way to cut a file it positions itself).
bool writeLine(int fd, std::string_view line, int& error, bool& torn)
{
    error = 0;
    torn = false;
    std::size_t done = 0;
    while (done < line.size()) {
        const unsigned chunk = line.size() - done > 0x10000 ? 0x10000u : unsigned(line.size() - done);
        const int n = ::_write(fd, line.data() + done, chunk);
        if (n <= 0) {
            error = errno != 0 ? errno : ENOSPC;
            torn = done > 0;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// A pipe's writer cannot be bounded here without overlapped writes; the console's handler thread
// waits as any writer does (the system ends a console that is closed within seconds anyway).
bool writeAllWithin(int fd, std::string_view bytes, int) { return writeAll(fd, bytes); }

} // namespace nqv::platform
