#include "platform/Sleep.h"

#include <windows.h>

#include <timeapi.h>

namespace nqv::platform {

void sleepFor(std::chrono::nanoseconds d)
{
    if (d <= std::chrono::nanoseconds::zero())
        return;
    // Sleep() counts whole milliseconds and ends on a tick of the system timer; at its default
    // 15.6 ms a 10 ms slice would take 16. Rounded up, so that a wait is never cut short.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    ::timeBeginPeriod(1);
    ::Sleep(ms > 0x7FFFFFFF ? DWORD(0x7FFFFFFF) : DWORD(ms));
    ::timeEndPeriod(1);
}

} // namespace nqv::platform
