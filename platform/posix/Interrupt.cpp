#include "platform/Interrupt.h"

#include "platform/common/InterruptState.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>

namespace nqv::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_signal = 0; // the first request's signal, 0 before one came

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

std::atomic<bool> g_exitIsForced{false};

extern "C" void onExit()
{
    if (!g_exitIsForced.load())
        return;
    // Nothing else may run meanwhile: a signal now would start a second forced exit.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    interrupt::runEmergencyHooks();
    say(interrupt::forcedExitText());
    ::_exit(interrupt::forcedExitStatus(128 + SIGHUP));
}

extern "C" void onInterrupt(int sig)
{
    const int savedErrno = errno;
    if (g_signal == 0) {
        g_signal = sig;
        say(interrupt::acknowledgement());
        errno = savedErrno;
        return;
    }
    interrupt::runEmergencyHooks();
    say(interrupt::forcedExitText());
    ::_exit(interrupt::forcedExitStatus(128 + sig));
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
    for (const int s : kSignals) {
        // A signal ignored when the program started stays ignored: that is what nohup, or a shell
        // starting a background job, asked for.
        struct sigaction was {};
        if (::sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        ::sigaction(s, &sa, nullptr);
    }
}

bool interruptRequested() { return g_signal != 0; }

void requestInterrupt()
{
    // As a SIGTERM would be: once, acknowledged with the text set for it.
    if (g_signal != 0)
        return;
    g_signal = SIGTERM;
    say(interrupt::acknowledgement());
}

void endSessionNow()
{
    interrupt::runEmergencyHooks();
    say(interrupt::forcedExitText());
    ::_exit(interrupt::forcedExitStatus(128 + SIGTERM));
}

ExitIsForced::ExitIsForced()
{
    static const bool registered = std::atexit(onExit) == 0;
    (void)registered;
    g_exitIsForced = true;
}

ExitIsForced::~ExitIsForced() { g_exitIsForced = false; }

int interruptExitStatus() { return g_signal != 0 ? 128 + g_signal : 128 + SIGINT; }

InterruptsHeld::InterruptsHeld()
{
    static_assert(sizeof(sigset_t) <= 128, "the saved mask fits");
    sigset_t held;
    sigemptyset(&held);
    for (const int s : kSignals)
        sigaddset(&held, s);
    ::pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(m_saved));
}

// A signal that came meanwhile is handled here, as the mask is given back.
InterruptsHeld::~InterruptsHeld() { ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(m_saved), nullptr); }

} // namespace nqv::platform
