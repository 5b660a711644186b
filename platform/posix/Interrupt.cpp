#include "platform/Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace nqv::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kMaxHooks = 4;

volatile std::sig_atomic_t g_signal = 0; // the first request's signal, 0 before one came
std::atomic<const char*> g_acknowledgement{nullptr};
std::atomic<const char*> g_forcedText{nullptr};
std::atomic<int> g_forcedStatus{kStatusOfTheSignal};
std::atomic<EmergencyHook> g_hooks[kMaxHooks] = {};

static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<EmergencyHook>::is_always_lock_free,
              "the handler reads these");

void say(const char* text)
{
    if (!text)
        return;
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return; // interrupted or gone: a message is not worth waiting for here
        text += n;
        left -= std::size_t(n);
    }
}

extern "C" void onInterrupt(int sig)
{
    const int savedErrno = errno;
    if (g_signal == 0) {
        g_signal = sig;
        say(g_acknowledgement.load());
        errno = savedErrno;
        return;
    }
    for (auto& hook : g_hooks)
        if (const EmergencyHook h = hook.load())
            h();
    say(g_forcedText.load());
    const int status = g_forcedStatus.load();
    ::_exit(status == kStatusOfTheSignal ? 128 + sig : status);
}

} // namespace

void watchInterrupt()
{
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // One at a time: a second request while the first is acknowledged waits for the handler's end.
    for (const int s : kSignals)
        sigaddset(&sa.sa_mask, s);
    for (const int s : kSignals)
        ::sigaction(s, &sa, nullptr);
}

bool interruptRequested() { return g_signal != 0; }

int interruptExitStatus() { return g_signal != 0 ? 128 + g_signal : 128 + SIGINT; }

void setInterruptTexts(const char* acknowledgement, const char* forcedExit, int forcedStatus)
{
    g_forcedStatus = forcedStatus;
    g_forcedText = forcedExit;
    g_acknowledgement = acknowledgement;
}

void addEmergencyHook(EmergencyHook hook)
{
    for (auto& slot : g_hooks) {
        EmergencyHook expected = nullptr;
        if (slot.load() == hook || slot.compare_exchange_strong(expected, hook))
            return;
    }
}

} // namespace nqv::platform
