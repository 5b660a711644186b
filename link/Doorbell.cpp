/*
 * A flag under a mutex with a condition variable: ring sets it, and waitFor consumes it, also on
 * time-out.
 */
#include "link/Doorbell.h"

namespace nqv {

void Doorbell::ring()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = true;
    }
    m_rung.notify_one();
}

bool Doorbell::waitFor(std::chrono::nanoseconds realTime)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool rang = m_rung.wait_for(lock, realTime, [this] { return m_pending; });
    m_pending = false;
    return rang;
}

} // namespace nqv
