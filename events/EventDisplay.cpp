/*
 * Converts the display calls of a single update into StationEvents. Each event is stamped with the
 * place and the wall-clock time, then handed to the sink. Repeated calls are collapsed: the
 * connection state, the hardware version and the last message each post only when they change.
 * Progress is limited by real time but always posted at 0 and at the total. Steps reset nothing,
 * while setGaugeRange restarts the rate's time base.
 */
#include "events/EventDisplay.h"

namespace nqv {

StationEvent resultEvent(const UploadResult& r)
{
    StationEvent e{.kind = EventKind::Result};
    e.message = r.message;
    // outcomeOf decides what the result, exit status and stoppedEarly mean. This function only
    // copies those three fields and the message into the event.
    const Outcome outcome = outcomeOf(r);
    e.result = outcome.result;
    e.exitStatus = outcome.exitStatus;
    e.stoppedEarly = outcome.stoppedEarly;
    return e;
}

EventDisplay::EventDisplay(std::string place, Clock& clock, Sink sink)
    : m_place(std::move(place)), m_clock(clock), m_sink(std::move(sink))
{}

void EventDisplay::post(StationEvent e)
{
    e.place = m_place;
    e.time = std::chrono::system_clock::now();
    m_sink(std::move(e));
}

void EventDisplay::ShowConnected()
{
    // The link watch shows "connected" every second; the event is the change.
    if (m_connected)
        return;
    m_connected = true;
    post({.kind = EventKind::Found});
}

void EventDisplay::ShowDisconnected()
{
    if (!m_connected)
        return;
    m_connected = false;
    post({.kind = EventKind::Lost});
}

void EventDisplay::hwVersionRead(std::int32_t hwVersion)
{
    // Once per version read: step 1's tick tells the same version again.
    if (hwVersion == m_hwVersion)
        return;
    m_hwVersion = hwVersion;
    // A version of 0 is stored but not posted. After it, the same non-zero version is posted
    // again: 5, 0, 5 gives two events.
    if (hwVersion != 0)
        post({.kind = EventKind::HwVersion, .hwVersion = hwVersion});
}

void EventDisplay::ShowStep1Done(std::int32_t hwVersion) { hwVersionRead(hwVersion); }

void EventDisplay::step(Step step)
{
    m_step = step;
    post({.kind = EventKind::Step, .step = m_step});
}

void EventDisplay::message(const std::string& text, bool error)
{
    // Discovery repeats its warning on every tick while the condition lasts.
    if (text == m_lastMessage)
        return;
    // Only text is compared, so the same words with a different error flag are still dropped. A
    // different message in between lets them through again.
    m_lastMessage = text;
    post({.kind = EventKind::Message, .message = text, .error = error});
}

void EventDisplay::setGaugeRange(Gauge, std::int64_t maximum)
{
    m_total = maximum;
    m_stepStart = m_clock.now();
    progress(0);
}

void EventDisplay::setGaugeProgress(Gauge, std::int64_t bytes)
{
    const auto now = std::chrono::steady_clock::now();
    // The first (0) and last (bytes >= total) amounts always pass. Anything in between passes only
    // after kProgressInterval of steady-clock time, so a 250 ms interval lets through about 4
    // events per second.
    if (bytes != 0 && bytes < m_total && now - m_lastProgress < kProgressInterval)
        return;
    progress(bytes);
}

void EventDisplay::progress(std::int64_t bytes)
{
    m_lastProgress = std::chrono::steady_clock::now();
    // The rate uses the machine clock from setGaugeRange. For example, 4096 bytes after 2 s gives
    // 2048 bytes per second; when no time has passed, the rate is 0.
    const double seconds = toSeconds(m_clock.now() - m_stepStart);
    StationEvent e{.kind = EventKind::Progress, .step = m_step, .bytes = bytes, .total = m_total};
    e.rate = seconds > 0 ? double(bytes) / seconds : 0;
    post(std::move(e));
}

} // namespace nqv
