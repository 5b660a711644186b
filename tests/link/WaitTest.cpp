// How often a wait wakes to look at its condition: every kWaitSlice (an idle wait every kIdleSlice),
// and once more at its deadline; nothing else wakes it, so a program that waits stays asleep.
#include "link/Wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace nqv::test {
namespace {

TEST(Waiter, AWaitLooksAtItsConditionOncePerSliceAndAtItsDeadline)
{
    struct Row {
        const char* name;
        std::function<void(Waiter&, const std::function<bool()>&)> wait;
        std::vector<Duration> looks;
    };
    const Row rows[] = {
        {"waitUntil", [](Waiter& w, const auto& done) { w.waitUntil(350ms, done); }, {0ms, 100ms, 200ms, 300ms, 350ms}},
        {"waitIdle", [](Waiter& w, const auto& done) { w.waitIdle(1200ms, done); }, {0ms, 500ms, 1000ms, 1200ms}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VirtualClock clock;
        Waiter waiter(clock);
        std::vector<Duration> looks;
        r.wait(waiter, [&] {
            looks.push_back(clock.now());
            return false;
        });
        EXPECT_EQ(looks, r.looks);
    }
}

} // namespace
} // namespace nqv::test
