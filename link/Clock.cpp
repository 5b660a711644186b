#include "link/Clock.h"

#include <thread>

namespace nqv {

SteadyClock::SteadyClock(double speed) : m_start(std::chrono::steady_clock::now()), m_speed(speed > 0 ? speed : 1.0) {}

Duration SteadyClock::now() const
{
    const auto real = std::chrono::steady_clock::now() - m_start;
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::nano>(real) * m_speed);
}

void SteadyClock::sleepFor(Duration d)
{
    if (d <= Duration::zero())
        return;
    std::this_thread::sleep_for(std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::nano>(d) / m_speed));
}

} // namespace nqv
