#pragma once
// Bounded waiting that keeps the front end alive. The link, the update and the console program's
// search wait only through a Waiter: it sleeps on the clock in slices of kWaitSlice and lets the
// display handle its messages after each slice. (A device call takes its own time besides: a read at
// most its read time-out, a write until the driver has the bytes; see link/DeviceBackend.h.)
#include "link/Clock.h"
#include "link/Display.h"

#include <functional>

namespace nqv {

inline constexpr Duration kWaitSlice = 10ms;

class Waiter {
public:
    Waiter(Clock& clock, Display& display) : m_clock(clock), m_display(display) {}

    // Waits until done() holds or `timeout` has passed; done() is tested first and after every slice.
    // Returns whether done() held.
    bool waitUntil(Duration timeout, const std::function<bool()>& done);
    // Lets `d` pass, pumping all the while.
    void waitFor(Duration d);

private:
    // Sleeps one slice (no longer than `left`), then pumps: the one place where a wait sleeps, and so
    // where a backend that can tell when bytes arrive could end a slice early.
    void slice(Duration left);

    Clock& m_clock;
    Display& m_display;
};

} // namespace nqv
