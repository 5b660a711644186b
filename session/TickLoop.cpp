#include "session/TickLoop.h"

namespace nqv {

std::optional<UploadResult> runTicks(UpdateRig& rig, HeadlessFrontEnd& frontEnd, Duration limit,
                                     const std::function<bool()>& stop, const std::function<void()>& beforeUpdate)
{
    std::optional<UploadResult> result;
    // result is captured by reference, so the hook is cleared before returning; a later discovery
    // call would otherwise write into a finished frame.
    rig.link().setAutoStart([&] {
        if (beforeUpdate)
            beforeUpdate();
        result = rig.runUpdate();
    });
    frontEnd.setTimerEnabled(true);
    Clock& clock = rig.clock();
    const Duration start = clock.now();
    const Duration deadline = start + limit;
    for (int tick = 1;; ++tick) {
        if (frontEnd.timerEnabled())
            rig.link().Timer1Timer();
        if (result || stop())
            break;
        // Ticks keep to whole seconds from start, however long each took. With a 5 s limit,
        // discovery runs at about 0, 1, 2, 3, 4 and 5 s; after the sixth tick, start + 6 s lies
        // past the deadline and the loop ends.
        const Duration next = start + std::chrono::seconds(tick);
        if (next > deadline)
            break;
        if (rig.waiter().waitIdle(next - clock.now(), stop))
            break;
    }
    rig.link().setAutoStart({});
    return result;
}

} // namespace nqv
