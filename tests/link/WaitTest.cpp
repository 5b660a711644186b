// How a wait pumps a window: every kWaitSlice, counted from its last pump, however long the work
// between two waits took.
#include "link/Wait.h"
#include "tests/support/RecordingDisplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace nqv::test {
namespace {

TEST(Waiter, AWindowIsPumpedASliceAfterItsLastPumpNotASliceAfterTheWork)
{
    VirtualClock clock;
    RecordingDisplay display;
    std::vector<Duration> pumps;
    display.onPump = [&] { pumps.push_back(clock.now()); };
    Waiter waiter(clock, display);

    waiter.waitFor(kWaitSlice); // pumped at 10 ms
    clock.advance(4ms);         // the work between two waits: a write, a comparison
    waiter.waitFor(20ms);       // from 14 ms to 34 ms
    const std::vector<Duration> expected{10ms, 20ms, 30ms, 34ms};
    EXPECT_EQ(pumps, expected);

    // Work longer than a slice: pumped at once when the wait begins.
    clock.advance(25ms); // 59 ms
    pumps.clear();
    waiter.waitFor(5ms);
    ASSERT_FALSE(pumps.empty());
    EXPECT_EQ(pumps.front(), Duration(59ms));
}

TEST(Waiter, AFrontEndWithNothingToPumpSleepsLongSlices)
{
    VirtualClock clock;
    struct Quiet final : RecordingDisplay {
        bool needsPumping() const override { return false; }
    } display;
    int pumps = 0;
    display.onPump = [&] { ++pumps; };
    Waiter waiter(clock, display);
    waiter.waitFor(1s);
    EXPECT_EQ(pumps, int(1s / kQuietSlice));
}

} // namespace
} // namespace nqv::test
