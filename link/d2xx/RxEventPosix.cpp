#include "link/d2xx/RxEvent.h"

#include <pthread.h>
#include <time.h>

#include <cstdint>

namespace nqv::d2xx {

namespace {

// FTDI's EVENT_HANDLE for Linux, as its documentation names the members: the library locks eMutex
// and signals eCondVar when bytes come.
struct EVENT_HANDLE {
    pthread_cond_t eCondVar;
    pthread_mutex_t eMutex;
    int iVar;
};

class PosixRxEvent final : public RxEvent {
public:
    bool init()
    {
        pthread_condattr_t attr;
        if (pthread_condattr_init(&attr) != 0)
            return false;
        // Waits are measured on the monotonic clock, as every other wait: setting the wall clock
        // neither stretches nor cuts them.
        const bool ok =
            pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&m_handle.eCondVar, &attr) == 0;
        pthread_condattr_destroy(&attr);
        if (!ok)
            return false;
        if (pthread_mutex_init(&m_handle.eMutex, nullptr) != 0) {
            pthread_cond_destroy(&m_handle.eCondVar);
            return false;
        }
        m_made = true;
        return true;
    }
    ~PosixRxEvent() override
    {
        if (m_made) {
            pthread_cond_destroy(&m_handle.eCondVar);
            pthread_mutex_destroy(&m_handle.eMutex);
        }
    }

    void* libraryParameter() override { return &m_handle; }

    void wait(Duration timeout) override
    {
        if (timeout <= Duration::zero())
            return;
        timespec at{};
        clock_gettime(CLOCK_MONOTONIC, &at);
        const auto ns = std::int64_t(at.tv_nsec) + timeout.count();
        at.tv_sec += time_t(ns / 1'000'000'000);
        at.tv_nsec = long(ns % 1'000'000'000);
        pthread_mutex_lock(&m_handle.eMutex);
        // One wake-up, whatever woke it (a signal, the time, a spurious one): the caller looks.
        pthread_cond_timedwait(&m_handle.eCondVar, &m_handle.eMutex, &at);
        pthread_mutex_unlock(&m_handle.eMutex);
    }

private:
    EVENT_HANDLE m_handle{};
    bool m_made = false;
};

} // namespace

std::unique_ptr<RxEvent> RxEvent::make()
{
    auto e = std::make_unique<PosixRxEvent>();
    if (!e->init())
        return nullptr;
    return e;
}

} // namespace nqv::d2xx
