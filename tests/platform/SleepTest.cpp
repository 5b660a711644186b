// The real clock's wait slice keeps its length: a 10 ms sleep must not become a 16 ms timer tick.
#include "link/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace nqv {
namespace {

// Judged by outcomes a busy computer still gives: a sleep is never short, however loaded the
// machine; and at the default Windows timer every slice after the first ends on a 15.6 ms tick, while
// at its 1 ms resolution slices of about 10 ms keep coming, even if load stretches most of them. So
// the test waits for a few short slices (at once on an idle computer), not for a typical length.
TEST(SteadyClockSleep, TenMillisecondSlicesStayNearTenMilliseconds)
{
    constexpr int kWanted = 5, kMostSlices = 300;
    SteadyClock clock;
    clock.sleepFor(10ms); // the first may start anywhere between two ticks
    int slices = 0, nearTen = 0;
    Duration shortest = Duration::max();
    while (nearTen < kWanted && slices < kMostSlices) {
        const Duration before = clock.now();
        clock.sleepFor(10ms);
        const Duration slept = clock.now() - before;
        ++slices;
        shortest = std::min(shortest, slept);
        if (slept < 14ms)
            ++nearTen;
    }
    EXPECT_GE(shortest, 10ms) << "a sleep was cut short";
    EXPECT_EQ(nearTen, kWanted) << "of " << slices << " slices only " << nearTen << " took under 14 ms; the shortest "
                                << toSeconds(shortest) * 1000 << " ms";
}

} // namespace
} // namespace nqv
