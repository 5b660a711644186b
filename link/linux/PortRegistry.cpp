#include "link/linux/PortRegistry.h"

#include "platform/Interrupt.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace nqv {

namespace {

constexpr int kFree = -1;
constexpr int kFilling = -2; // taken, the settings being copied in

struct Slot {
    std::atomic<int> fd{kFree};
    SavedLine saved{};
};

// The slots come in blocks that are only ever added, never freed or moved: the signal handler walks
// them with plain atomic loads while a port is registered, however many ports are open.
struct Block {
    static constexpr int kSlots = 16;
    Slot slots[kSlots];
    std::atomic<Block*> next{nullptr};
};

Block g_first;

std::atomic<int> g_changing{0};      // PortChange scopes under way
std::atomic<bool> g_restoring{false}; // the forced exit has begun

long long monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<Block*>::is_always_lock_free,
              "read from a signal handler");

bool claim(Block& block, int fd, const SavedLine& saved)
{
    for (Slot& slot : block.slots) {
        int expected = kFree;
        if (slot.fd.compare_exchange_strong(expected, kFilling)) {
            slot.saved = saved;
            slot.fd.store(fd); // only now visible to the handler, complete
            return true;
        }
    }
    return false;
}

} // namespace

void registerOpenPort(int fd, const SavedLine& saved)
{
    platform::addEmergencyHook(restoreOpenPortsNow);
    for (Block* block = &g_first;;) {
        if (claim(*block, fd, saved))
            return;
        Block* next = block->next.load();
        if (!next) {
            // Every slot is taken: one more block, made here, outside any signal handler. Another
            // thread may have added one meanwhile; then that one is used and this one goes.
            auto* added = new Block;
            if (block->next.compare_exchange_strong(next, added))
                next = added;
            else
                delete added;
        }
        block = next;
    }
}

void unregisterOpenPort(int fd)
{
    for (Block* block = &g_first; block; block = block->next.load()) {
        for (Slot& slot : block->slots) {
            int expected = fd;
            if (slot.fd.compare_exchange_strong(expected, kFree))
                return;
        }
    }
}

PortChange::PortChange()
{
    for (;;) {
        g_changing.fetch_add(1);
        if (!g_restoring.load())
            return;
        g_changing.fetch_sub(1);
        // The forced exit is giving every port back and ends the process: nothing more is changed.
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

PortChange::~PortChange() { g_changing.fetch_sub(1); }

void restoreOpenPortsNow()
{
    g_restoring.store(true);
    // A change under way elsewhere is a few ioctls; one in this very thread (the signal came in the
    // middle of it) never ends, hence the bound.
    const long long until = monotonicNs() + 100'000'000;
    const timespec nap{0, 100'000}; // looked at every 0.1 ms, not spun on
    while (g_changing.load() > 0 && monotonicNs() < until)
        clock_nanosleep(CLOCK_MONOTONIC, 0, &nap, nullptr);
    for (Block* block = &g_first; block; block = block->next.load()) {
        for (Slot& slot : block->slots) {
            const int fd = slot.fd.load();
            if (fd < 0)
                continue;
            dropOutput(fd);
            restoreLine(fd, slot.saved);
            releaseExclusive(fd);
        }
    }
}

} // namespace nqv
