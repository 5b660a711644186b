#include "session/TickLoop.h"

namespace nqv {

std::optional<UploadResult> waitForMachineAndUpdate(LinkControl& link, UploadSequence& sequence,
                                                    HeadlessFrontEnd& frontEnd, Waiter& waiter, Clock& clock,
                                                    int waitSeconds, const std::function<bool()>& interrupted,
                                                    const std::function<void()>& beforeUpdate)
{
    std::optional<UploadResult> result;
    link.setAutoStart([&] {
        if (beforeUpdate)
            beforeUpdate();
        result = sequence.open_fileClick();
    });
    frontEnd.setTimerEnabled(true);
    const Duration start = clock.now();
    const Duration deadline = start + std::chrono::seconds(waitSeconds);
    for (int tick = 1;; ++tick) {
        if (frontEnd.timerEnabled())
            link.Timer1Timer();
        if (result || interrupted())
            break;
        const Duration next = start + std::chrono::seconds(tick);
        if (next > deadline)
            break;
        if (waiter.waitIdle(next - clock.now(), interrupted))
            break;
    }
    return result;
}

} // namespace nqv
