// The real clock's wait slice keeps its length: a 10 ms sleep must not become a 16 ms timer tick.
#include "link/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace nqv {
namespace {

TEST(SteadyClockSleep, TenMillisecondSlicesStayNearTenMilliseconds)
{
    SteadyClock clock;
    std::vector<Duration> slept;
    for (int i = 0; i < 15; ++i) {
        const Duration before = clock.now();
        clock.sleepFor(10ms);
        slept.push_back(clock.now() - before);
    }
    std::sort(slept.begin(), slept.end());
    // Never short; the median is robust against a few slices lost to a busy machine.
    EXPECT_GE(slept.front(), 10ms);
    EXPECT_LT(slept[slept.size() / 2], 14ms) << "median " << toSeconds(slept[slept.size() / 2]) * 1000 << " ms";
}

} // namespace
} // namespace nqv
