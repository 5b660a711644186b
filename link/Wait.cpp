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
        if (m_display) {
            m_display->pumpMessages();
            m_lastPump = m_clock.now();
        }
    }
}

Duration Waiter::sliceLength() const
{
    if (!m_display || !m_display->needsPumping())
        return kQuietSlice;
    return std::clamp(m_lastPump + kWaitSlice - m_clock.now(), Duration::zero(), Duration(kWaitSlice));
}

bool Waiter::waitUntil(Duration timeout, const std::function<bool()>& done)
{
    return run(timeout, done, [this](Duration left) { m_clock.sleepFor(std::min(left, sliceLength())); });
}

bool Waiter::waitForBytes(DeviceInterface& device, std::uint32_t n, Duration timeout, const std::function<bool()>& done)
{
    return run(timeout, done, [&](Duration left) {
        const Duration slice = std::min(left, sliceLength());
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
