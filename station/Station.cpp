#include "station/Station.h"

#include "session/HeadlessFrontEnd.h"
#include "events/EventDisplay.h"
#include "station/Sha256.h"
#include "link/Machine.h"
#include "session/TickLoop.h"
#include "session/UpdateRig.h"
#include "upload/UploadSequence.h"

#include <algorithm>
#include <utility>

namespace nqv::station {

namespace {

// How long the loop lets pass between two looks at the queue: short enough that a line redraws
// promptly, long enough to cost nothing.
constexpr Duration kLoopSlice = 20ms;

void setOutcome(StationEvent& e, const Outcome& outcome)
{
    e.result = outcome.result;
    e.exitStatus = outcome.exitStatus;
    e.stoppedEarly = outcome.stoppedEarly;
}

} // namespace

void EventQueue::push(StationEvent e)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(std::move(e));
}

std::deque<StationEvent> EventQueue::takeAll()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_events, {});
}

Station::Station(PlaceSource& places, Clock& clock, StationConfig config, std::function<bool()> stopRequested)
    : m_places(places), m_clock(clock), m_config(std::move(config)), m_stopRequested(std::move(stopRequested)),
      m_waiter(clock)
{}

Station::~Station()
{
    // run() joins every update; this is for a station left by an exception.
    m_stop = true;
    for (auto& [place, u] : m_running)
        if (u.thread.joinable())
            u.thread.join();
}

void Station::runUpdate(const std::string& place, const std::string& shown)
{
    const Duration begun = m_clock.now();
    EventDisplay display(shown, m_clock, [this](StationEvent e) { m_queue.push(std::move(e)); });
    auto finish = [&](StationEvent e) {
        e.place = shown;
        e.placeKey = place;
        e.time = std::chrono::system_clock::now();
        e.hwVersion = display.hwVersion();
        e.duration = toSeconds(m_clock.now() - begun);
        m_queue.push(std::move(e));
    };

    std::unique_ptr<DeviceBackend> backend = m_places.backendFor(place);
    if (!backend) {
        StationEvent e{.kind = EventKind::Result, .message = "the place " + shown + " cannot be opened"};
        setOutcome(e, noUpdateOutcome(false));
        return finish(std::move(e));
    }
    // The update's own state: nothing here is seen by another thread.
    WorkingFields fields = m_config.fields;
    HeadlessFrontEnd frontEnd(fields);
    UpdateRig rig(*backend, display, frontEnd, m_clock, fields, m_config.builtInSupport);
    const auto stopped = [this] { return m_stop.load(); };
    rig.setInterruptCheck(stopped);
    rig.setCheckedInputs(m_config.inputs);

    // As the one-machine program: a tick a second runs discovery (here: of this place only), and
    // the tick that opens the machine runs the update from inside discovery.
    const std::optional<UploadResult> result = runTicks(rig, frontEnd, m_config.openWait, stopped);
    rig.link().CloseMachine();

    StationEvent e;
    if (result) {
        e = resultEvent(*result);
        if (display.firmwareRead()) {
            e.firmwareSize = std::int64_t(fields.UploadData.size());
            e.firmwareSha256 = sha256Hex(fields.UploadData);
        }
    } else {
        e.kind = EventKind::Result;
        setOutcome(e, noUpdateOutcome(m_stop));
        if (m_stop)
            e.message = "stopped before the machine was opened";
        else
            e.message = rig.link().lastMatchCount() > 1 ? "more than one machine at this place"
                                                        : "the machine did not open and answer within " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_config.openWait).count()) + " s";
    }
    finish(std::move(e));
}

void Station::start(const DevicePlace& p)
{
    ++m_started;
    Update& u = m_running[p.place];
    u.place = p.place;
    u.shown = p.shown();
    u.thread = std::thread([this, place = p.place, shown = p.shown()] { runUpdate(place, shown); });
}

void Station::scan()
{
    std::vector<DevicePlace> present;
    if (m_places.listPlaces(present) != FT_OK)
        return;
    // A place that is empty now has been unplugged: its next machine is a new one.
    std::erase_if(m_done, [&](const std::string& place) {
        return std::none_of(present.begin(), present.end(), [&](const DevicePlace& p) { return p.place == place; });
    });
    if (m_stop)
        return;
    for (const DevicePlace& p : present) {
        if (m_config.count && m_started >= *m_config.count)
            break;
        // Other FTDI converters are not ours to touch.
        if (p.serial != std::string(kMachineSerial) || m_running.contains(p.place) || m_done.contains(p.place))
            continue;
        start(p);
    }
}

void Station::emit(const StationEvent& e)
{
    for (const auto& out : m_outputs)
        out(e);
}

void Station::handle(StationEvent& e)
{
    if (e.kind == EventKind::Result) {
        // The result is the last thing an update posts: its thread is about to end.
        if (const auto it = m_running.find(e.placeKey); it != m_running.end()) {
            it->second.thread.join();
            m_done.insert(it->first);
            m_running.erase(it);
        }
        if (e.result == Result::Ok)
            ++m_updated;
        else if (!e.stoppedEarly)
            ++m_failed;
        if (!e.stoppedEarly)
            m_anyBegan = true;
        e.updated = m_updated;
        e.failed = m_failed;
        e.running = int(m_running.size());
        m_results.push_back(e);
    }
    emit(e);
}

int Station::exitStatus() const
{
    if (m_failed > 0)
        return kFailed;
    if (m_stop && !m_anyBegan)
        return noUpdateOutcome(true).exitStatus;
    return kAccepted;
}

int Station::run()
{
    Duration nextScan = m_clock.now();
    for (;;) {
        if (!m_stop && m_stopRequested && m_stopRequested())
            m_stop = true; // each running update stops at its next step and says so
        for (StationEvent& e : m_queue.takeAll())
            handle(e);
        const int finished = m_updated + m_failed;
        const bool countReached = m_config.count && finished >= *m_config.count;
        if ((m_stop || countReached) && m_running.empty())
            break;
        if (m_clock.now() >= nextScan) {
            scan();
            nextScan += m_config.tick;
        }
        m_waiter.waitFor(std::min(kLoopSlice, std::max(nextScan - m_clock.now(), Duration(1ms))));
    }
    StationEvent summary{.kind = EventKind::Summary};
    summary.updated = m_updated;
    summary.failed = m_failed;
    summary.exitStatus = exitStatus();
    emit(summary);
    return summary.exitStatus;
}

} // namespace nqv::station
