/*
 * Keeps the texts, the exit status and the emergency hooks that a stop request uses, in lock-free
 * atomics, so that a signal handler or the console's handler thread can read them while the main
 * program changes them. Hooks sit in two fixed tables of four slots, an early one and a late one,
 * and runEmergencyHooks runs the early table in full before the late one.
 */
#include "platform/common/InterruptState.h"

#include <atomic>

namespace nqv::platform {

namespace {

constexpr int kMaxHooks = 4;

std::atomic<const char*> g_acknowledgement{nullptr};
std::atomic<const char*> g_forcedText{nullptr};
std::atomic<int> g_forcedStatus{kStatusOfTheSignal};
std::atomic<EmergencyHook> g_hooks[kMaxHooks] = {};
std::atomic<EmergencyHook> g_lateHooks[kMaxHooks] = {};

static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<EmergencyHook>::is_always_lock_free,
              "read from a signal handler");

} // namespace

void setInterruptTexts(const char* acknowledgement, const char* forcedExit, int forcedStatus)
{
    g_forcedStatus = forcedStatus;
    g_forcedText = forcedExit;
    g_acknowledgement = acknowledgement;
}

void addEmergencyHook(EmergencyHook hook, bool afterOthers)
{
    // A hook already in a slot returns at once, so it is kept once. Otherwise it takes the first
    // empty slot, claimed by compare-exchange. Once all four slots of its table are taken, a new
    // hook is not kept.
    for (auto& slot : afterOthers ? g_lateHooks : g_hooks) {
        EmergencyHook expected = nullptr;
        if (slot.load() == hook || slot.compare_exchange_strong(expected, hook))
            return;
    }
}

namespace interrupt {

const char* acknowledgement() { return g_acknowledgement.load(); }

const char* forcedExitText() { return g_forcedText.load(); }

int forcedExitStatus(int ofTheSignal)
{
    const int status = g_forcedStatus.load();
    // Example: with nothing set, the stored value is kStatusOfTheSignal, so a SIGINT caller
    // passing 128 + 2 gets 130.
    return status == kStatusOfTheSignal ? ofTheSignal : status;
}

void runEmergencyHooks()
{
    for (auto& hook : g_hooks)
        if (const EmergencyHook h = hook.load())
            h();
    for (auto& hook : g_lateHooks)
        if (const EmergencyHook h = hook.load())
            h();
}

} // namespace interrupt

} // namespace nqv::platform
