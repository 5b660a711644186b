#pragma once
// The system's sleep, for the real clock (link/Clock.cpp) only: everything else waits on the clock.
// Sleeps of a few milliseconds keep their length: on Windows the timer resolution is raised to 1 ms
// while the sleep runs, so a 10 ms slice does not stretch to the default 15.6 ms tick.
#include <chrono>

namespace nqv::platform {

void sleepFor(std::chrono::nanoseconds d);

} // namespace nqv::platform
