#include "win32/SessionEnd.h"

#include "platform/Interrupt.h"

namespace nqv::win32 {

std::optional<LRESULT> sessionEnd(UINT msg, WPARAM wParam, const std::function<void()>& firstRequest)
{
    switch (msg) {
    case WM_QUERYENDSESSION:
        platform::requestInterrupt();
        if (firstRequest)
            firstRequest();
        return TRUE; // the session may end; the updates stop at their next piece meanwhile
    case WM_ENDSESSION:
        if (wParam)
            platform::endSessionNow();
        return 0;
    default: return std::nullopt;
    }
}

} // namespace nqv::win32
