#pragma once
// The one clock every deadline, wait and time-out goes through. Time is a duration since the clock
// was made; nothing here knows the wall clock.
#include <chrono>

namespace nqv {

class Doorbell;

using Duration = std::chrono::nanoseconds;
using namespace std::chrono_literals;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Duration now() const = 0;
    // Lets time pass: the real clock sleeps, the virtual one jumps. Less may pass than asked (a slowed
    // real clock sleeps at most about `d` of real time): who waits for a moment sleeps until it has come.
    virtual void sleepFor(Duration d) = 0;
    // As sleepFor, ending early when another thread rings `bell`. A virtual clock has no other thread
    // to wait for: it lets the time pass as sleepFor does.
    virtual void sleepUntilRung(Duration d, Doorbell& bell)
    {
        (void)bell;
        sleepFor(d);
    }
};

// Monotonic real time. A speed factor above 1 makes time run faster: now() grows that many times
// quicker than real time and sleeps are that many times shorter (demonstrations, process tests). Below
// 1 it runs slower, and a sleep is cut to what was asked in real time (at least 50 ms), so that a
// waiter still looks at its condition about as often as at full speed.
class SteadyClock final : public Clock {
public:
    explicit SteadyClock(double speed = 1.0);
    Duration now() const override;
    void sleepFor(Duration d) override;
    void sleepUntilRung(Duration d, Doorbell& bell) override;

private:
    // The real time a sleep of `d` of this clock's time lasts.
    std::chrono::nanoseconds realTimeOf(Duration d) const;

    std::chrono::steady_clock::time_point m_start;
    double m_speed;
};

// Virtual time for tests: sleeping moves time forward at once.
class VirtualClock final : public Clock {
public:
    Duration now() const override { return m_now; }
    void sleepFor(Duration d) override
    {
        if (d > Duration::zero())
            m_now += d;
    }
    void advance(Duration d) { sleepFor(d); }

private:
    Duration m_now{0};
};

inline double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }
inline Duration fromSeconds(double s) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s)); }

} // namespace nqv
