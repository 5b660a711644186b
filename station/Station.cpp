#include "station/Station.h"

#include "session/HeadlessFrontEnd.h"
#include "events/EventDisplay.h"
#include "events/Stop.h"
#include "outputs/Sha256.h"
#include "link/Machine.h"
#include "platform/Interrupt.h"
#include "session/TickLoop.h"
#include "session/UpdateRig.h"
#include "upload/UploadSequence.h"

#include <algorithm>
#include <utility>

namespace nqv::station {

namespace {

// The loop sleeps until an update posts an event or the next look for machines is due, but no longer
// than this: Ctrl-C is a flag the loop has to look at, and no signal handler can ring a bell.
constexpr Duration kStopLook = 100ms;

void setOutcome(StationEvent& e, const Outcome& outcome)
{
    e.result = outcome.result;
    e.exitStatus = outcome.exitStatus;
    e.stoppedEarly = outcome.stoppedEarly;
}

} // namespace

void EventQueue::push(StationEvent e)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
    }
    m_bell.ring();
}

std::deque<StationEvent> EventQueue::takeAll()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_events, {});
}

Station::Station(PlaceSource& places, Clock& clock, StationConfig config, std::function<bool()> stopRequested)
    : m_places(places), m_clock(clock), m_config(std::move(config)), m_stopRequested(std::move(stopRequested))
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
    EventDisplay display(shown, m_clock, [this, place](StationEvent e) {
        e.placeKey = place;
        m_queue.push(std::move(e));
    });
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

    if (!result && !m_stop && rig.link().lastMatchCount() == 1) {
        // The machine is there but its port could not be opened (another program holds it): the
        // place is tried again at the next look, as the backend's message promised, with no result.
        {
            const std::lock_guard<std::mutex> lock(m_retryMutex);
            m_retry.insert(place);
        }
        StationEvent e{.kind = EventKind::Result};
        e.placeKey = place;
        m_queue.push(std::move(e));
        return;
    }
    StationEvent e;
    if (result) {
        e = resultEvent(*result);
        if (result->failure && result->failure->kind == Failure::ResetFailed)
            e.message += cutInLoaderAdvice();
        if (result->firmwareSent) {
            e.firmwareSize = std::int64_t(result->firmwareSent->size());
            e.firmwareSha256 = sha256Hex(*result->firmwareSent);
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

std::string Station::cutInLoaderAdvice()
{
    const std::lock_guard<std::mutex> lock(m_retryMutex);
    if (m_cutInLoader.empty())
        return {};
    return "; an update was cut short in a loader step at " + m_cutInLoader +
        ": if this is that machine, it waits in its loader: " + kRetryAdvice;
}

void Station::start(const DevicePlace& p)
{
    ++m_started;
    Update& u = m_running[p.place];
    u.place = p.place;
    u.shown = p.shown();
    u.begun = m_clock.now();
    u.converter = p.converter;
    m_cutShortChanged = true;
    // An update's thread never runs a forced exit: that runs on the loop's thread, between its writes.
    const platform::InterruptsHeld held;
    u.thread = std::thread([this, place = p.place, shown = p.shown()] { runUpdate(place, shown); });
}

bool Station::takeRetry(const std::string& place)
{
    const std::lock_guard<std::mutex> lock(m_retryMutex);
    return m_retry.erase(place) > 0;
}

bool Station::stillThere(const Update& u)
{
    DevicePlace now;
    const FtStatus st = m_places.findPlace(u.place, now);
    if (st == FT_DEVICE_NOT_FOUND)
        return false;
    return st != FT_OK || now.converter == u.converter; // a place that cannot be looked at is kept
}

void Station::scan()
{
    std::vector<DevicePlace> present;
    if (m_places.listPlaces(present) != FT_OK)
        return;
    // A place that is empty now has been unplugged, and one that holds another converter than the
    // one updated was unplugged and plugged in again between two looks: its machine is a new one.
    std::erase_if(m_done, [&](const auto& done) {
        return std::none_of(present.begin(), present.end(),
                            [&](const DevicePlace& p) { return p.place == done.first && p.converter == done.second; });
    });
    if (m_stop)
        return;
    for (const DevicePlace& p : present) {
        if (m_config.count && m_started >= *m_config.count)
            break;
        // Other FTDI converters are not ours to touch; a port named by --port is the machine's.
        if ((!p.named && p.serial != std::string(kMachineSerial)) || m_running.contains(p.place) ||
            m_done.contains(p.place))
            continue;
        start(p);
    }
}

void Station::handle(StationEvent& e)
{
    if (e.kind == EventKind::Step || e.kind == EventKind::HwVersion || e.kind == EventKind::Lost) {
        if (const auto it = m_running.find(e.placeKey); it != m_running.end()) {
            if (e.kind == EventKind::Step)
                it->second.step = e.step;
            else if (e.kind == EventKind::HwVersion)
                it->second.hwVersion = e.hwVersion;
            else
                it->second.lost = true;
            m_cutShortChanged = true;
        }
    }
    if (e.kind == EventKind::Result && takeRetry(e.placeKey)) {
        // Not opened: the update ends without a result, and the place is free for the next look.
        if (const auto it = m_running.find(e.placeKey); it != m_running.end()) {
            it->second.thread.join();
            m_running.erase(it);
            --m_started;
        }
        m_cutShortChanged = true;
        return;
    }
    if (e.kind == EventKind::Result) {
        m_cutShortChanged = true;
        // The result is the last thing an update posts: its thread is about to end.
        if (const auto it = m_running.find(e.placeKey); it != m_running.end()) {
            it->second.thread.join();
            if (e.result != Result::Ok && (it->second.step == Step::Support || it->second.step == Step::Firmware)) {
                const std::lock_guard<std::mutex> lock(m_retryMutex);
                m_cutInLoader = it->second.shown;
            }
            // An update that ended with its machine gone leaves the place free for the next one at
            // once, even if that is plugged in before a look sees the place empty. A machine that only
            // stopped answering is still there, and is not updated again.
            const bool there = stillThere(it->second);
            if (!it->second.lost || there)
                m_done.emplace(it->first, it->second.converter);
            // For a window's row: whether this machine's result stays shown until it is unplugged.
            if (there)
                m_thereAtResult.insert(it->first);
            else
                m_thereAtResult.erase(it->first);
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
        // While the outputs write it, a forced exit writes this result as it is where an output has
        // not written it yet; then no more.
        m_finishing = e;
        m_cutShortChanged = true;
        tellCutShort();
        emit(e);
        m_finishing.reset();
        m_cutShortChanged = true;
        tellCutShort();
        return;
    }
    emit(e);
}

void Station::recordLost(const StationEvent& result, const std::string& why)
{
    ++m_recordsLost;
    m_cutShortChanged = true;
    StationEvent e{.kind = EventKind::RecordLost, .place = result.place, .placeKey = result.placeKey};
    e.message = why;
    // Told once every output has had the result it is about, whichever output could not keep it.
    m_lostRecords.push_back(std::move(e));
}

void Station::emit(const StationEvent& e)
{
    for (const auto& out : m_outputs)
        out(e);
    for (std::vector<StationEvent> lost; !m_lostRecords.empty();) {
        lost = std::exchange(m_lostRecords, {});
        for (const StationEvent& l : lost)
            for (const auto& out : m_outputs)
                out(l);
    }
}

int Station::exitStatus() const { return stationExitStatus(m_failed, m_recordsLost, m_anyBegan || !m_stop); }

CutShort Station::cutShort() const
{
    CutShort c;
    c.finishing = m_finishing;
    int failed = m_failed;
    bool anyBegan = m_anyBegan;
    for (const auto& [place, u] : m_running) {
        StationEvent e{.kind = EventKind::Result};
        e.place = u.shown;
        e.placeKey = place;
        e.hwVersion = u.hwVersion;
        e.duration = toSeconds(m_clock.now() - u.begun);
        const StopMeaning stop = stoppedAtOnce(stopPointOf(u.step));
        if (u.step == Step::None) {
            setOutcome(e, noUpdateOutcome(true));
            e.result = Result::Interrupted;
        } else {
            e.result = stop.result;
            e.exitStatus = stop.exitStatus;
        }
        e.message = stop.words;
        if (stop.leftInLoader)
            c.leftInLoader.push_back(u.shown);
        if (u.step != Step::None) {
            c.anyTouched = true;
            anyBegan = true;
            ++failed;
        }
        e.updated = m_updated;
        e.failed = failed;
        c.results.push_back(std::move(e));
    }
    c.summary.updated = m_updated;
    c.summary.failed = failed;
    c.summary.recordsLost = m_recordsLost;
    c.summary.exitStatus = stationExitStatus(failed, m_recordsLost, anyBegan);
    return c;
}

void Station::tellCutShort()
{
    if (!m_cutShortOutput)
        return;
    // Once a second at least, so that the times and durations a forced exit writes stay near.
    if (!m_cutShortChanged && m_clock.now() - m_cutShortTold < 1s)
        return;
    m_cutShortOutput(cutShort());
    m_cutShortChanged = false;
    m_cutShortTold = m_clock.now();
}

std::optional<int> Station::turn(Duration& nextScan)
{
    if (!m_stop && m_stopRequested && m_stopRequested()) {
        m_stop = true; // each running update stops at its next step and says so
        m_cutShortChanged = true;
    }
    for (StationEvent& e : m_queue.takeAll())
        handle(e);
    tellCutShort();
    const int finished = m_updated + m_failed;
    const bool countReached = m_config.count && finished >= *m_config.count;
    if ((m_stop || countReached) && m_running.empty()) {
        StationEvent summary{.kind = EventKind::Summary};
        summary.updated = m_updated;
        summary.failed = m_failed;
        summary.recordsLost = m_recordsLost;
        summary.exitStatus = exitStatus();
        emit(summary);
        return summary.exitStatus;
    }
    if (m_clock.now() >= nextScan) {
        scan();
        nextScan += m_config.tick;
        tellCutShort();
    }
    return std::nullopt;
}

int Station::run()
{
    Duration nextScan = m_clock.now();
    for (;;) {
        if (const auto status = turn(nextScan))
            return *status;
        m_clock.sleepUntilRung(std::min(kStopLook, std::max(nextScan - m_clock.now(), Duration(1ms))), m_queue.bell());
    }
}

std::optional<int> Station::poll()
{
    if (m_ended)
        return m_ended;
    if (!m_nextPoll)
        m_nextPoll = m_clock.now();
    m_ended = turn(*m_nextPoll);
    return m_ended;
}

} // namespace nqv::station
