#pragma once
// The station window, once for the Qt and the Win32 window: every attached machine updated at once
// (station/Station.h), one row per place. What each event does to a row (its icon, the bar of the
// step under way, the hardware version, the result in words, the duration, its colour), the totals,
// the line about the files that go out, Stop, and the close that asks first while updates run. A
// toolkit derives from it, draws what it is told and forwards its timer, Stop and close. No message
// box: a failure is a row, not a box that would block every other machine.
#include "events/StationEvent.h"
#include "frontend/StationFiles.h"
#include "outputs/UpdateLog.h"
#include "station/Station.h"
#include "station/StationRun.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nqv {

inline constexpr const char* kStationWindowCaption = "NQV Firmware uploader: station";
inline constexpr const char* kStationStopCaption = "Stop";
inline constexpr const char* kStationCloseQuestion =
    "Updates are running. Stop them and close the station when they have ended?";
inline constexpr const char* kStationStoppingText = "Stopping: the running updates end at their next step";
// A finished row whose machine has been unplugged: the place waits for the next one.
inline constexpr const char* kStationPlaceEmptyText = "unplugged: waiting for the next machine";
// The Options menu's item that turns the window into a station.
inline constexpr const char* kStationMenuCaption = "Station...";
// How often the toolkit's timer lets the station take its machines' events: short enough that a
// row redraws promptly, long enough to cost nothing.
inline constexpr std::chrono::milliseconds kStationPollInterval{20};
// Once the station has ended only a stop request is listened for.
inline constexpr std::chrono::milliseconds kStationIdleInterval{100};

// The columns of the table, left to right, with their headings and widths (pixels at 96 dpi).
enum class StationColumn : int { Place, State, Progress, HwVersion, Result, Duration };
inline constexpr std::size_t kStationColumnCount = 6;
struct StationColumnSpec {
    StationColumn column;
    const char* heading;
    int width;
};
inline constexpr std::array<StationColumnSpec, kStationColumnCount> kStationColumns{{
    {StationColumn::Place, "Place", 220},
    {StationColumn::State, "", 24},
    {StationColumn::Progress, "Step", 170},
    {StationColumn::HwVersion, "HW", 70},
    {StationColumn::Result, "Result", 330},
    {StationColumn::Duration, "Time", 50},
}};
inline constexpr int kStationClientWidth = 880;
inline constexpr int kStationClientHeight = 330;

enum class RowTone {
    Running, // plain
    Ok,      // green
    Failed,  // red, until the machine is unplugged (or, pulled out during its update, a new one starts)
    Stopped, // stopped before anything was sent: plain, grey text
};

struct StationRow {
    std::string placeKey;
    std::string place;     // as an operator matches it to a socket
    int icon = -1;         // an index into ImageList1 (frontend/FormConstants.h)
    std::string step;      // the step under way, "" once over
    int percent = -1;      // the bar of the step under way; -1: no bar
    std::string hwVersion; // "HW: 0003" once read
    std::string result;    // in words, as the console and the message boxes say it
    std::string duration;  // "0:15" once over
    RowTone tone = RowTone::Running;
    bool empty = false; // the machine updated here has been unplugged: the place waits, hourglass
};

// "firmware.hex, 17,293 bytes, SHA-256 1a2b3c4d5e6f", "support program: built-in" or its file name.
std::string stationFirmwareText(const LogInputs& inputs);
std::string stationSupportText(const LogInputs& inputs);
// "updated 2, failed 1, running 3"
std::string stationTotalsText(int updated, int failed, int running);
// The result as a row says it: "updated", or the update's own message ("interrupted: ..." when it
// was stopped and has none).
std::string stationResultText(const StationEvent& result);
// "m:ss"
std::string stationDurationText(double seconds);
// The note once the station has ended with `status`.
std::string stationEndedText(int status);

using station::StationRun;

class StationForm {
public:
    explicit StationForm(StationRun& run);
    virtual ~StationForm();
    StationForm(const StationForm&) = delete;
    StationForm& operator=(const StationForm&) = delete;

    // Draws the files, the totals and Stop; call once, before the window shows, then start the timer.
    void create();
    // A request to stop that is no click (a signal): the updates stop as with Stop, without the
    // question, and the window goes once they have ended, with the station's status; asked at every
    // poll, and at once when the station has ended already.
    void setInterruptCheck(std::function<bool()> interrupted) { m_interrupted = std::move(interrupted); }
    // The toolkit's timer (kStationPollInterval while the station runs, kStationIdleInterval after
    // its end): lets the station take its machines' events, and hears a stop request.
    void pollTimer();
    // The Stop button.
    void stopClick();
    // The close box: true when the window may go now. While updates run it asks; on yes it stops
    // them and the window goes once they have ended.
    bool closeRequested();

    const std::vector<StationRow>& rows() const { return m_rows; }
    std::optional<int> exitStatus() const { return m_exitStatus; }
    int updated() const { return m_updated; }
    int failed() const { return m_failed; }
    int running() const;

    // What a station event does to the rows; public for the tests' sake.
    void event(const StationEvent& e);

protected:
    virtual void drawRow(std::size_t index, const StationRow& row) = 0;
    virtual void drawTotals(const std::string& text) = 0;
    // The lines about the files that go out; a toolkit fits them to its width (StationFilesLine).
    virtual void drawFiles(const StationFilesLine& firmware, const StationFilesLine& support) = 0;
    // A line of the station's own under the table (stopping, a record that could not be written).
    virtual void drawNote(const std::string& text) = 0;
    virtual void setStopEnabled(bool enabled) = 0;
    // A yes/no question; true for yes.
    virtual bool askYesNo(const std::string& text) = 0;
    // The station has ended with `status`: the toolkit slows its timer to kStationIdleInterval, and
    // goes when a close waits.
    virtual void stationEnded(int status, bool closeWaits) = 0;
    // The window goes now, as its close box would make it (the station has ended).
    virtual void closeWindow() = 0;

private:
    StationRow& rowOf(const StationEvent& e);
    // Rows whose machine was still there when its update ended go back to waiting once it is gone.
    void emptyUnpluggedRows();
    void drawTotalsNow();

    StationRun& m_run;
    std::vector<StationRow> m_rows;
    // The places (backend's names) of finished rows whose machine is still plugged in.
    std::vector<std::string> m_untilUnplugged;
    int m_updated = 0;
    int m_failed = 0;
    bool m_closeWaits = false;
    std::optional<int> m_exitStatus;
    std::function<bool()> m_interrupted;
    bool m_interruptHeard = false;
};

} // namespace nqv
