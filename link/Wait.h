#pragma once
// Bounded waiting that keeps the front end alive. The link, the update and the console program's
// search wait only through a Waiter: it sleeps on the clock in slices of kWaitSlice (kQuietSlice for a
// front end with nothing to pump) and lets the display handle its messages after each slice. A wait for bytes from the
// device ends its slice as soon as they are there, where the backend can tell; an idle wait, with nothing expected from
// the device, sleeps in long slices. (A device call takes its own time besides: a read at most its read time-out, a
// write until the driver has the bytes; see link/DeviceBackend.h.)
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "link/Display.h"

#include <functional>

namespace nqv {

inline constexpr Duration kWaitSlice = 10ms;
// Slice for a front end with nothing to pump (Display::needsPumping): a wait still looks at its
// condition this often, and a wait for device bytes ends as soon as they are there all the same.
inline constexpr Duration kQuietSlice = 100ms;
// Slice of an idle wait: short enough that Ctrl-C and the like are noticed within it, long enough
// that a program that only waits for its next once-a-second tick stays asleep.
inline constexpr Duration kIdleSlice = 500ms;

class Waiter {
public:
    Waiter(Clock& clock, Display& display) : m_clock(clock), m_display(&display), m_lastPump(clock.now()) {}
    // A waiter with nothing to pump (a loop of its own, like the station's): quiet slices.
    explicit Waiter(Clock& clock) : m_clock(clock) {}

    // Waits until done() holds or `timeout` has passed; done() is tested first and after every slice,
    // and once more when a test began before the deadline and ended after it. Returns whether done()
    // held.
    bool waitUntil(Duration timeout, const std::function<bool()>& done);
    // As waitUntil, for bytes from `device`: a slice also ends once n bytes are waiting there.
    bool waitForBytes(DeviceInterface& device, std::uint32_t n, Duration timeout, const std::function<bool()>& done);
    // As waitUntil, when only done() can end the wait early (nothing comes from the device): slices of
    // kIdleSlice, so a wait for the next tick is two wake-ups a second, not a hundred.
    bool waitIdle(Duration timeout, const std::function<bool()>& done);
    // Lets `d` pass, pumping all the while.
    void waitFor(Duration d);

    // The clock the waits run on, for deadlines counted from an event (the last byte that came).
    Duration now() const { return m_clock.now(); }

private:
    // A front end that needs pumping is pumped kWaitSlice after its last pump here, however long the
    // work since then took: a slice counted from the end of that work would leave the window
    // unanswered for the work and a whole slice besides.
    Duration sliceLength() const;
    // Lets one slice pass (no longer than `left`) with `sleep`, then pumps.
    bool run(Duration timeout, const std::function<bool()>& done, const std::function<void(Duration)>& sleep);

    Clock& m_clock;
    Display* m_display = nullptr;
    Duration m_lastPump{0};
};

} // namespace nqv
