#include "link/Wait.h"

#include <algorithm>

namespace nqv {

void Waiter::slice(Duration left)
{
    m_clock.sleepFor(std::min(left, kWaitSlice));
    m_display.pumpMessages();
}

bool Waiter::waitUntil(Duration timeout, const std::function<bool()>& done)
{
    const Duration deadline = m_clock.now() + timeout;
    for (;;) {
        if (done())
            return true;
        const Duration left = deadline - m_clock.now();
        if (left <= Duration::zero())
            return false;
        slice(left);
    }
}

void Waiter::waitFor(Duration d)
{
    waitUntil(d, [] { return false; });
}

} // namespace nqv
