#include "platform/Interrupt.h"

#include <signal.h>

#include <csignal>

namespace nqv::platform {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) { g_interrupted = 1; }

} // namespace

void watchInterrupt()
{
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
}

bool interruptRequested() { return g_interrupted != 0; }

} // namespace nqv::platform
