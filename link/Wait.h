#pragma once
// Bounded waiting that keeps the front end alive: sleeps on the clock in short slices and lets the
// display handle its messages between them. Nothing in the program waits any other way.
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

    Clock& clock() { return m_clock; }

private:
    Clock& m_clock;
    Display& m_display;
};

} // namespace nqv
