#pragma once
// Bounded waiting. The link, the update and the console program's search wait only through a
// Waiter: it sleeps on the clock in slices of kWaitSlice and looks at its condition after each. A
// wait for bytes from the device ends its slice as soon as they are there, where the backend can
// tell; an idle wait, with nothing expected from the device, sleeps in long slices. (A device call
// takes its own time besides: a read at most its read time-out, a write until the driver has the
// bytes; see link/DeviceBackend.h.) No wait knows of a window: a window's update runs in a thread
// of its own, and the window's thread only draws what the update reports.
#include "link/Clock.h"
#include "link/DeviceInterface.h"

#include <functional>

namespace nqv {

// A wait looks at its condition (a stop request, say) this often; a wait for device bytes ends as
// soon as they are there all the same.
inline constexpr Duration kWaitSlice = 100ms;
// Slice of an idle wait: short enough that Ctrl-C and the like are noticed within it, long enough
// that a program that only waits for its next once-a-second tick stays asleep.
inline constexpr Duration kIdleSlice = 500ms;

class Waiter {
public:
    explicit Waiter(Clock& clock) : m_clock(clock) {}

    // Waits until done() holds or `timeout` has passed; done() is tested first and after every slice,
    // and once more when a test began before the deadline and ended after it. Returns whether done()
    // held.
    bool waitUntil(Duration timeout, const std::function<bool()>& done);
    // As waitUntil, for bytes from `device`: a slice also ends once n bytes are waiting there.
    bool waitForBytes(DeviceInterface& device, std::uint32_t n, Duration timeout, const std::function<bool()>& done);
    // As waitUntil, when only done() can end the wait early (nothing comes from the device): slices of
    // kIdleSlice, so a wait for the next tick is two wake-ups a second, not ten.
    bool waitIdle(Duration timeout, const std::function<bool()>& done);
    // Lets `d` pass.
    void waitFor(Duration d);

    // The clock the waits run on, for deadlines counted from an event (the last byte that came).
    Duration now() const { return m_clock.now(); }

private:
    // Lets one slice pass (no longer than `left`) with `sleep` until done() holds or the time is up.
    bool run(Duration timeout, const std::function<bool()>& done, const std::function<void(Duration)>& sleep);

    Clock& m_clock;
};

} // namespace nqv
