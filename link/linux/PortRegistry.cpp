#include "link/linux/PortRegistry.h"

#include "platform/Interrupt.h"

#include <atomic>

namespace nqv {

namespace {

constexpr int kFree = -1;
constexpr int kFilling = -2; // taken, the settings being copied in

struct Slot {
    std::atomic<int> fd{kFree};
    SavedLine saved{};
};

Slot g_slots[8];

static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

} // namespace

void registerOpenPort(int fd, const SavedLine& saved)
{
    platform::addEmergencyHook(restoreOpenPortsNow);
    for (Slot& slot : g_slots) {
        int expected = kFree;
        if (slot.fd.compare_exchange_strong(expected, kFilling)) {
            slot.saved = saved;
            slot.fd.store(fd); // only now visible to the handler, complete
            return;
        }
    }
}

void unregisterOpenPort(int fd)
{
    for (Slot& slot : g_slots) {
        int expected = fd;
        if (slot.fd.compare_exchange_strong(expected, kFree))
            return;
    }
}

void restoreOpenPortsNow()
{
    for (Slot& slot : g_slots) {
        const int fd = slot.fd.load();
        if (fd < 0)
            continue;
        dropOutput(fd);
        restoreLine(fd, slot.saved);
        releaseExclusive(fd);
    }
}

} // namespace nqv
