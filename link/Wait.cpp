#include "link/Wait.h"

#include <algorithm>

namespace nqv {

bool Waiter::run(Duration timeout, const std::function<bool()>& done, const std::function<void(Duration)>& sleep)
{
    const Duration deadline = m_clock.now() + timeout;
    for (;;) {
        // The time is read before the look: a wait gives up only after a look that began at its
        // deadline or later, however long this thread was held up between the two.
        const bool late = m_clock.now() >= deadline;
        if (done())
            return true;
        if (late)
            return false;
        const Duration left = deadline - m_clock.now();
        if (left <= Duration::zero())
            continue;
        sleep(left);
    }
}

bool Waiter::waitUntil(Duration timeout, const std::function<bool()>& done)
{
    return run(timeout, done, [this](Duration left) { m_clock.sleepFor(std::min(left, kWaitSlice)); });
}

bool Waiter::waitForBytes(DeviceInterface& device, std::uint32_t n, Duration timeout, const std::function<bool()>& done)
{
    return run(timeout, done, [&](Duration left) {
        const Duration slice = std::min(left, kWaitSlice);
        if (!device.waitForBytes(n, slice))
            m_clock.sleepFor(slice);
    });
}

bool Waiter::waitIdle(Duration timeout, const std::function<bool()>& done)
{
    return run(timeout, done, [this](Duration left) { m_clock.sleepFor(std::min(left, kIdleSlice)); });
}

void Waiter::waitFor(Duration d)
{
    waitUntil(d, [] { return false; });
}

} // namespace nqv
