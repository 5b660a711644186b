#include "platform/Interrupt.h"

#include <windows.h>

#include <atomic>

namespace nqv::platform {

namespace {

// The console calls the handler on a thread of its own.
std::atomic<bool> g_interrupted{false};

BOOL WINAPI onControl(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        g_interrupted = true;
        return TRUE;
    }
    return FALSE; // closing the console or logging off: the system's default
}

} // namespace

void watchInterrupt() { ::SetConsoleCtrlHandler(onControl, TRUE); }

bool interruptRequested() { return g_interrupted; }

} // namespace nqv::platform
