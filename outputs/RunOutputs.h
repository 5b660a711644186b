#pragma once
// The one set of outputs of a run, the same for one machine and for a station, in the console and in
// both windows: --json's lines on standard output, --log's records, and what a forced exit (a second
// Ctrl-C or signal) still writes of the updates it cuts short. A record the disk did not take is a
// `record-lost` event and status 4 (the run's updates succeeded, its log is not whole); a line
// standard output did not take is said as well.
#include "events/JsonStream.h"
#include "events/StationEvent.h"
#include "events/Stop.h"
#include "link/Clock.h"
#include "outputs/UpdateLog.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace nqv {

class RunOutputs {
public:
    // A line of the program's own (without its name), for standard error or a window's note.
    using NoteSink = std::function<void(const std::string& text)>;

    struct Settings {
        std::string program;      // "nqv-upload", as the forced exit's texts name it
        bool json = false;        // --json
        UpdateLog* log = nullptr; // --log, open; outlives the outputs. Null: none
        bool terminal = false;    // standard error is a terminal
        NoteSink note;
    };

    explicit RunOutputs(Settings settings);
    // Withdraws what a forced exit would write.
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Whether a forced exit has anything to write: --json or --log.
    bool any() const { return m_settings.json || m_settings.log; }

    // --- one machine ---
    // The update at `place` (the --port given, or "") begins with the search; from now on a forced
    // exit writes its result, as it stands.
    void beginUpdate(std::string place, Clock& clock);
    // Each event of the update as it happens.
    void updateEvent(const StationEvent& e);
    // The first request to stop has come: the signal it came by is known now.
    void stopAsked();
    // The update's end (`ran`: an update ran, not only the search): its record, then its result line.
    // Returns the status to end with: the result's, or 4 when the record of a success was lost.
    int endUpdate(StationEvent result, bool ran);

    // --- station ---
    // Each event of the station's loop, in order. A result's record goes to the log; why it could
    // not be written comes back, for the station to count and report (as a RecordLost event).
    std::optional<std::string> stationEvent(const StationEvent& e);
    // What an end at once would say now (station::Station's cut-short output).
    void cutShort(const CutShort& c);

    // The end of the run: the lines still waiting for standard output, as long as a reader takes
    // them (JsonStream's bound); then a note of the lines that did not reach it.
    void finish();
    // The status to end with after finish(): `status`, or 4 (as for a lost record) when every update
    // succeeded but a --json line did not reach standard output.
    int endStatus(int status) const;

private:
    void publishUpdate();
    void publishStation();
    void note(const std::string& text) const;

    Settings m_settings;
    std::optional<JsonStream> m_json;
    // One machine: what a forced exit writes of it.
    std::string m_place;
    Clock* m_clock = nullptr;
    Duration m_begun{0};
    Step m_step = Step::None;
    std::int32_t m_hwVersion = 0;
    bool m_found = false;
    bool m_sawStop = false;
    bool m_updateArmed = false;
    // Station: what an end at once would say, and whether the result being written has been.
    std::optional<CutShort> m_cut;
    bool m_linesLost = false;
};

} // namespace nqv
