// The bell the station's loop sleeps on: a ring from another thread ends the sleep, a ring while no
// one sleeps is kept for the next sleep, and an unrung sleep ends at its bound.
#include "link/Clock.h"
#include "link/Doorbell.h"

#include <gtest/gtest.h>

#include <thread>

namespace nqv {
namespace {

TEST(Doorbell, ARingFromAnotherThreadEndsTheSleep)
{
    // A bound far longer than any machine needs to start a thread: a bell that did not end the
    // sleep returns false at the bound.
    Doorbell bell;
    std::thread ringer([&] { bell.ring(); });
    EXPECT_TRUE(bell.waitFor(std::chrono::seconds(30)));
    ringer.join();
}

TEST(Doorbell, ARingWhileNoOneSleepsIsKeptForOneSleep)
{
    Doorbell bell;
    bell.ring();
    bell.ring();
    EXPECT_TRUE(bell.waitFor(std::chrono::seconds(30)));
    EXPECT_FALSE(bell.waitFor(std::chrono::milliseconds(1))) << "two rings before a sleep are one";
}

TEST(Doorbell, AClockSleepsOnItInItsOwnTime)
{
    // Sped up a thousand times, an hour of the clock is 3.6 s of real time; the ring ends it first.
    SteadyClock clock(1000);
    Doorbell bell;
    std::thread ringer([&] { bell.ring(); });
    const Duration before = clock.now();
    clock.sleepUntilRung(std::chrono::hours(1), bell);
    ringer.join();
    EXPECT_LT(clock.now() - before, std::chrono::hours(1));

    // A virtual clock has no other thread to wait for: the time passes at once.
    VirtualClock virtualClock;
    virtualClock.sleepUntilRung(5s, bell);
    EXPECT_EQ(virtualClock.now(), Duration(5s));
}

} // namespace
} // namespace nqv
