#pragma once
// --station: every attached machine updated at once, each told apart by its place, each in an
// update of its own (link control, update sequence, device, fields) as if it were the only one.
//
// Why threads and not child processes: an update spends nearly all its time waiting for the line,
// so a thread per machine costs next to nothing, while a child per machine would have to be told its
// place, re-check the inputs and report back through a pipe that could itself break. The core is
// made for this: nothing in link/, upload/ or sim/ is shared between updates except what is
// immutable (the clock, the support image, the checked inputs, which each update copies), and each
// update's backend sees only its own place (link/PlaceBackend.h). An update talks to the station
// only through its display, which posts events to a queue under a lock; the station's own loop
// takes them from there, draws, writes --json and the log. A machine that hangs or fails holds only
// its own thread.
#include "events/StationEvent.h"
#include "events/Stop.h"
#include "link/Clock.h"
#include "link/Doorbell.h"
#include "link/PlaceBackend.h"
#include "link/WorkingFields.h"
#include "upload/UpdateInputs.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace nqv::station {

struct StationConfig {
    WorkingFields fields; // BootMode7, BinFileName, HexFileName from the command line
    UpdateInputs inputs;  // checked before the station starts
    std::span<const std::uint8_t> builtInSupport;
    std::optional<int> count; // end after this many finished updates
    Duration tick = 1s;       // how often the station looks for new machines
    Duration openWait = 10s;  // a new place's machine must open within this
};

// Events posted by the updates, taken by the station's loop. Every wait is bounded.
class EventQueue {
public:
    // Posts `e` and rings the bell.
    void push(StationEvent e);
    // Everything posted so far (maybe nothing).
    std::deque<StationEvent> takeAll();
    // Rung at every push: the loop sleeps on it.
    Doorbell& bell() { return m_bell; }

private:
    std::mutex m_mutex;
    std::deque<StationEvent> m_events;
    Doorbell m_bell;
};

class Station {
public:
    using Output = std::function<void(const StationEvent&)>;
    using CutShortOutput = std::function<void(const CutShort&)>;

    // `stopRequested`: Ctrl-C; asked by the loop and, between their steps, by the updates.
    Station(PlaceSource& places, Clock& clock, StationConfig config, std::function<bool()> stopRequested);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Every event, on the loop's thread, in the order they came. Add before run().
    void addOutput(Output output) { m_outputs.push_back(std::move(output)); }
    // Told, on the loop's thread, what an end at once would say, whenever that changes (and at
    // least once a second, for the times and durations). Set before run().
    void setCutShortOutput(CutShortOutput output) { m_cutShortOutput = std::move(output); }

    // Runs until --count is reached or a stop is requested and every running update has ended.
    // The exit status (events/Outcome.h stationExitStatus): 0 every update succeeded, 1 any failed,
    // 4 none failed but a record was lost, the signal's (130 for Ctrl-C) when stopped before any
    // update began.
    int run();

    // For an output: the record of a finished update could not be kept (the log's disk is full, say).
    // Every output is told (once each has had the result), and the station's exit status says so
    // unless an update failed. The station goes on updating.
    void recordLost(const StationEvent& result, const std::string& why);

    // For a program whose own event loop drives the station (the window): one turn of run() without
    // its wait. Returns the exit status once the station has ended (its summary emitted); call again
    // within a tick or so while it returns nothing. Use either run() or poll(), not both.
    std::optional<int> poll();
    // The window's Stop button: as Ctrl-C, each running update stops at its next step and says so.
    void requestStop()
    {
        m_stop = true;
        m_cutShortChanged = true;
    }
    bool stopping() const { return m_stop; }
    int runningCount() const { return int(m_running.size()); }
    // Whether the machine whose update at `place` (the backend's name) is over was there when its
    // result came and has not been unplugged since (as the last look at the places saw it). False
    // once it has gone, and for a machine that was pulled out during its update.
    bool awaitsUnplug(const std::string& place) const
    {
        return m_thereAtResult.contains(place) && m_done.contains(place);
    }

    // The Result event of every finished update, in the order they finished.
    const std::vector<StationEvent>& results() const { return m_results; }

private:
    struct Update {
        std::string place;
        std::string shown;
        std::thread thread;
        Duration begun{0};
        Step step = Step::None; // the last step begun
        std::int32_t hwVersion = 0;
        std::string converter; // as listed when the update began
        bool lost = false;     // the machine stopped answering or was pulled out
    };

    void scan();
    // Whether the converter an update had is at its place now.
    bool stillThere(const Update& u);
    // Whether the update at `place` ended with its port not opened, to be tried again.
    bool takeRetry(const std::string& place);
    void start(const DevicePlace& place);
    // What a reset that failed adds when an update was cut short in a loader step before: "" or
    // the -b advice.
    std::string cutInLoaderAdvice();
    // The body of an update's thread.
    void runUpdate(const std::string& place, const std::string& shown);
    void handle(StationEvent& e);
    void emit(const StationEvent& e);
    int exitStatus() const;
    CutShort cutShort() const;
    void tellCutShort();

    PlaceSource& m_places;
    Clock& m_clock;
    const StationConfig m_config;
    std::function<bool()> m_stopRequested;
    std::vector<Output> m_outputs;
    CutShortOutput m_cutShortOutput;
    Duration m_cutShortTold{0};
    bool m_cutShortChanged = true;

    EventQueue m_queue;
    std::atomic<bool> m_stop{false};
    std::map<std::string, Update> m_running; // by place
    // Places updated and not unplugged since, with the converter that was there: another converter
    // at the place is a new machine.
    std::map<std::string, std::string> m_done;
    std::set<std::string> m_thereAtResult; // places whose machine was there when its update ended
    std::vector<StationEvent> m_results;
    int m_started = 0;
    int m_updated = 0;
    int m_failed = 0;
    int m_recordsLost = 0;
    std::optional<StationEvent> m_finishing; // the result the outputs are writing now
    std::vector<StationEvent> m_lostRecords; // RecordLost events to tell once the result is out
    std::mutex m_retryMutex;
    std::set<std::string> m_retry; // places whose update ended with the port not opened
    // Where an update last failed in a loader step (as shown), under m_retryMutex: a machine that
    // does not answer the reset next may be that one, waiting in its loader.
    std::string m_cutInLoader;
    bool m_anyBegan = false; // an update reached the machine, or ended with a failure
    // One turn of the loop: events taken, a scan when due; the exit status once the station has ended.
    std::optional<int> turn(Duration& nextScan);
    // poll()'s own state
    std::optional<Duration> m_nextPoll;
    std::optional<int> m_ended;
};

} // namespace nqv::station
