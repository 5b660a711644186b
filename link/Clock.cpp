#include "link/Clock.h"

#include "link/Doorbell.h"
#include "platform/Sleep.h"

#include <algorithm>

namespace nqv {

namespace {

constexpr Duration kSlowedSlice = 50ms;

} // namespace

SteadyClock::SteadyClock(double speed) : m_start(std::chrono::steady_clock::now()), m_speed(speed > 0 ? speed : 1.0) {}

Duration SteadyClock::now() const
{
    const auto real = std::chrono::steady_clock::now() - m_start;
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::nano>(real) * m_speed);
}

std::chrono::nanoseconds SteadyClock::realTimeOf(Duration d) const
{
    auto real = std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::nano>(d) / m_speed);
    // Sped up, a short slice would shrink to a busy loop; a millisecond of real time keeps the CPU idle.
    if (m_speed > 1.0)
        real = std::max<Duration>(real, 1ms);
    // Slowed down, a sleep lasts no longer in real time than it was asked for (or a short slice, so
    // that the many short waits of a transfer do not each become several wake-ups): less of the
    // clock's time passes than asked, and the caller, which waits for a deadline, sleeps again after
    // it has looked at what it waits for. A Ctrl-C is answered as at full speed, not 100 times later.
    if (m_speed < 1.0)
        real = std::min(real, std::max(d, kSlowedSlice));
    return real;
}

void SteadyClock::sleepFor(Duration d)
{
    if (d > Duration::zero())
        platform::sleepFor(realTimeOf(d));
}

void SteadyClock::sleepUntilRung(Duration d, Doorbell& bell)
{
    if (d > Duration::zero())
        bell.waitFor(realTimeOf(d));
}

} // namespace nqv
