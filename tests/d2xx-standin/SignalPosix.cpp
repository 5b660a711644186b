#include "tests/d2xx-standin/Signal.h"

#include <pthread.h>

namespace nqv::d2xx {

namespace {

// FTDI's EVENT_HANDLE for Linux, by its documented members.
struct EVENT_HANDLE {
    pthread_cond_t eCondVar;
    pthread_mutex_t eMutex;
    int iVar;
};

} // namespace

void signalRxEvent(void* param)
{
    auto* e = static_cast<EVENT_HANDLE*>(param);
    pthread_mutex_lock(&e->eMutex);
    pthread_cond_signal(&e->eCondVar);
    pthread_mutex_unlock(&e->eMutex);
}

void nameEventThread() { pthread_setname_np(pthread_self(), "d2xx-events"); }

} // namespace nqv::d2xx
