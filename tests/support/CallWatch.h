#pragma once
// A backend that passes every call on and notes on which threads the calls came and how many ran at
// once: the device interface must never be used by two threads at once.
#include "link/ForwardingBackend.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace nqv::test {

class CallWatch final : public ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;

    // Runs as each call begins, on the caller's thread, before it is passed on.
    std::function<void()> onCall;

    std::set<std::thread::id> threads() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    int mostAtOnce() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_most;
    }

protected:
    void enter() override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_threads.insert(std::this_thread::get_id());
            m_most = std::max(m_most, ++m_now);
        }
        if (onCall)
            onCall();
    }
    void leave() override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        --m_now;
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::thread::id> m_threads;
    int m_now = 0;
    int m_most = 0;
};

} // namespace nqv::test
