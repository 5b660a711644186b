#include "platform/Interrupt.h"

#include "platform/common/InterruptState.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace nqv::platform {

namespace {

constexpr int kInterruptStatus = 130; // as a POSIX shell reports Ctrl-C

// The console calls the handler on a thread of its own.
std::atomic<bool> g_interrupted{false};

// What InterruptsHeld holds: a forced exit waits for its end. Never destroyed.
CRITICAL_SECTION& heldSection()
{
    static CRITICAL_SECTION* section = [] {
        auto* s = new CRITICAL_SECTION;
        ::InitializeCriticalSection(s);
        return s;
    }();
    return *section;
}

void say(const char* text)
{
    const HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!text || h == nullptr || h == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(h, text, DWORD(std::strlen(text)), &written, nullptr);
}

[[noreturn]] void forcedExit()
{
    // Never released: the process ends with it held, so nothing held begins after this.
    ::EnterCriticalSection(&heldSection());
    interrupt::runEmergencyHooks();
    say(interrupt::forcedExitText());
    // At once: the main thread may be inside a driver call that would hold up an orderly exit.
    ::TerminateProcess(::GetCurrentProcess(), UINT(interrupt::forcedExitStatus(kInterruptStatus)));
    for (;;)
        ::ExitProcess(1);
}

BOOL WINAPI onControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (!g_interrupted.exchange(true)) {
            say(interrupt::acknowledgement());
            return TRUE;
        }
        forcedExit();
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The system ends the process a few seconds after this returns, whatever it does: no time
        // to finish a piece, so this is the second request at once.
        g_interrupted = true;
        forcedExit();
    default: return FALSE;
    }
}

} // namespace

void watchInterrupt() { ::SetConsoleCtrlHandler(onControl, TRUE); }

bool interruptRequested() { return g_interrupted; }

void requestInterrupt()
{
    if (!g_interrupted.exchange(true))
        say(interrupt::acknowledgement());
}

void endSessionNow()
{
    g_interrupted = true;
    forcedExit();
}

namespace {

std::atomic<bool> g_exitIsForced{false};

void onExit()
{
    if (g_exitIsForced.load())
        endSessionNow();
}

} // namespace

ExitIsForced::ExitIsForced()
{
    static const bool registered = std::atexit(onExit) == 0;
    (void)registered;
    g_exitIsForced = true;
}

ExitIsForced::~ExitIsForced() { g_exitIsForced = false; }

int interruptExitStatus() { return kInterruptStatus; }

InterruptsHeld::InterruptsHeld() { ::EnterCriticalSection(&heldSection()); }

InterruptsHeld::~InterruptsHeld() { ::LeaveCriticalSection(&heldSection()); }

} // namespace nqv::platform
