#include "link/Wait.h"

#include <algorithm>

namespace nqv {

bool Waiter::run(Duration timeout, const std::function<bool()>& done, const std::function<void(Duration)>& sleep)
{
    const Duration deadline = m_clock.now() + timeout;
    for (;;) {
        if (done())
            return true;
        const Duration left = deadline - m_clock.now();
        if (left <= Duration::zero())
            return false;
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
