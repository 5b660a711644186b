/*
 * Keeps the station window's rows and totals in step with the station's events, and handles its
 * stop and close. The constructor subscribes event() to the station's output. pollTimer checks for
 * an outside interrupt, polls the station, draws queued notes and empties the rows of unplugged
 * machines; once poll yields an end status, it keeps that status and disables Stop. Rows are
 * matched by their shown place, and each event rewrites one row and redraws it through drawRow.
 */
#include "frontend/StationForm.h"

#include "frontend/Captions.h"
#include "frontend/FormConstants.h"
#include "frontend/StationFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

namespace nqv {

namespace {

std::string stepCaption(Step step)
{
    switch (step) {
    case Step::None: break;
    case Step::Reset: return "Resetting";
    case Step::Support: return kStep1Caption;
    case Step::Firmware: return kStep2Caption;
    case Step::Verify: return "Verifying";
    }
    // Step::None falls through to this caption, which a newly found machine shows.
    return "Connected";
}

} // namespace

std::string stationFirmwareText(const LogInputs& inputs) { return stationFirmwareLine(inputs).text(); }

std::string stationSupportText(const LogInputs& inputs) { return stationSupportLine(inputs).text(); }

std::string stationTotalsText(int updated, int failed, int running)
{
    return "updated " + std::to_string(updated) + ", failed " + std::to_string(failed) + ", running " +
        std::to_string(running);
}

std::string stationResultText(const StationEvent& result)
{
    // Success shows the fixed finished text; otherwise the event's message if there is one, else
    // the result's name.
    if (result.result == Result::Ok)
        return kUpdateFinishedText;
    if (!result.message.empty())
        return result.message;
    return resultName(result.result);
}

std::string stationDurationText(double seconds)
{
    // Negative times count as zero and times round to whole seconds: 125.6 gives "2:06". Minutes
    // are not capped, so 3700 s gives "61:40".
    const long long s = std::llround(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::string stationEndedText(int status)
{
    return status == kAccepted ? "The station has ended: every update succeeded" : "The station has ended";
}

// --- the form ---------------------------------------------------------------------------------------

StationForm::StationForm(StationRun& run) : m_run(run)
{
    // The lambda captures this, so the station's events reach this form through event().
    m_run.station().addOutput([this](const StationEvent& e) { event(e); });
}

StationForm::~StationForm() = default;

void StationForm::create()
{
    drawFiles(stationFirmwareLine(m_run.inputs()), stationSupportLine(m_run.inputs()));
    drawTotalsNow();
    setStopEnabled(true);
    std::string note = "Updating every machine attached";
    // With a count of 5, the note ends "until 5 updates have finished".
    if (m_run.count())
        note += " until " + std::to_string(*m_run.count()) + " updates have finished";
    if (m_run.bootMode7())
        note += " (boot mode 7)";
    drawNote(note);
}

int StationForm::running() const
{
    // A row is running while it has no duration yet and is not a row emptied after an unplug.
    return int(std::count_if(m_rows.begin(), m_rows.end(),
                             [](const StationRow& r) { return r.duration.empty() && !r.empty; }));
}

void StationForm::pollTimer()
{
    // The interrupt is heard only once. If the station has already ended, the window closes at
    // once; otherwise a stop is requested and the close waits, with m_closeWaits passed on to
    // stationEnded.
    if (!m_interruptHeard && m_interrupted && m_interrupted()) {
        m_interruptHeard = true;
        if (m_exitStatus) {
            closeWindow();
            return;
        }
        m_closeWaits = true;
        stopClick();
    }
    // Once ended, the station is no longer polled.
    if (m_exitStatus)
        return;
    const std::optional<int> ended = m_run.station().poll();
    for (const std::string& text : m_run.takeNotes())
        drawNote(text);
    emptyUnpluggedRows();
    if (!ended)
        return;
    m_exitStatus = *ended;
    setStopEnabled(false);
    stationEnded(*ended, m_closeWaits);
}

void StationForm::stopClick()
{
    // A second Stop, or one after the end, does nothing, so the stopping note is drawn once.
    if (m_run.station().stopping() || m_exitStatus)
        return;
    m_run.station().requestStop();
    setStopEnabled(false);
    drawNote(kStationStoppingText);
}

bool StationForm::closeRequested()
{
    if (m_exitStatus)
        return true;
    if (m_run.station().runningCount() == 0) {
        // Nothing reaches a machine: the station may go at once, after the same stop a Ctrl-C makes.
        m_run.station().requestStop();
        return true;
    }
    // A close repeated while one already waits is refused without asking again.
    if (m_closeWaits || !askYesNo(kStationCloseQuestion))
        return false;
    // The station goes on while the question waits: it may have ended meanwhile.
    if (m_exitStatus)
        return true;
    m_closeWaits = true;
    stopClick();
    return false;
}

StationRow& StationForm::rowOf(const StationEvent& e)
{
    // Rows are found by their shown place, not by placeKey; an unknown place appends a new
    // hourglass row.
    const auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const StationRow& r) { return r.place == e.place; });
    if (it != m_rows.end())
        return *it;
    // Only an update's result carries the backend's name of its place; every event the shown one.
    StationRow row;
    row.placeKey = e.placeKey;
    row.place = e.place;
    row.icon = kIconHourglass;
    m_rows.push_back(row);
    return m_rows.back();
}

void StationForm::emptyUnpluggedRows()
{
    // Keys whose machine still awaits unplugging stay in the list; the others are removed, and
    // their finished row becomes an empty-place row that running() does not count.
    std::erase_if(m_untilUnplugged, [this](const std::string& key) {
        if (m_run.station().awaitsUnplug(key))
            return false;
        const auto it =
            std::find_if(m_rows.begin(), m_rows.end(), [&](const StationRow& r) { return r.placeKey == key; });
        // Only a finished row is emptied. A row that a new machine has already restarted has no
        // duration and is left alone.
        if (it != m_rows.end() && !it->duration.empty()) {
            StationRow row;
            row.placeKey = it->placeKey;
            row.place = it->place;
            row.icon = kIconHourglass;
            row.result = kStationPlaceEmptyText;
            row.empty = true;
            *it = row;
            drawRow(std::size_t(it - m_rows.begin()), *it);
        }
        return true;
    });
}

void StationForm::event(const StationEvent& e)
{
    // A summary changes only the totals, never a row.
    if (e.kind == EventKind::Summary) {
        m_updated = e.updated;
        m_failed = e.failed;
        drawTotalsNow();
        return;
    }
    StationRow& row = rowOf(e);
    // A new machine at a place whose last update is over: the row starts afresh.
    // A row that waits since its machine was unplugged starts afresh on anything the next one says.
    if (e.kind != EventKind::RecordLost && (row.empty || (!row.duration.empty() && e.kind != EventKind::Result))) {
        const std::string key = row.placeKey, place = row.place;
        row = StationRow{};
        row.placeKey = key;
        row.place = place;
        row.icon = kIconHourglass;
    }
    if (!e.placeKey.empty())
        row.placeKey = e.placeKey;
    switch (e.kind) {
    case EventKind::Found:
        row.icon = kIconTick;
        row.step = stepCaption(Step::None);
        break;
    case EventKind::Step:
        // Verify shows the clock and other steps show the arrow. Support and Firmware start their
        // bar at 0; other steps get -1.
        row.icon = e.step == Step::Verify ? kIconClock : kIconArrowRight;
        row.step = stepCaption(e.step);
        row.percent = e.step == Step::Support || e.step == Step::Firmware ? 0 : -1;
        break;
    case EventKind::Progress: row.percent = percentDone(e.bytes, e.total); break;
    case EventKind::HwVersion: row.hwVersion = hwVersionText(e.hwVersion); break;
    case EventKind::Message:
        // The words of a box, in the row instead: the operator reads them without a click.
        row.result = e.message;
        break;
    case EventKind::Lost: row.result = "the machine stopped answering or was pulled out"; break;
    case EventKind::RecordLost:
        // The update's own result stays; the row says what the log lacks.
        row.result += "; the record of this update is not in the log: " + e.message;
        break;
    case EventKind::Result:
        row.step.clear();
        row.percent = -1;
        row.result = stationResultText(e);
        row.duration = stationDurationText(e.duration);
        // A zero version in the result keeps the one from an earlier HwVersion event.
        if (e.hwVersion != 0)
            row.hwVersion = hwVersionText(e.hwVersion);
        // Success gives the Ok tone, an early stop the Stopped tone, and any other result the
        // Failed tone.
        if (e.result == Result::Ok) {
            row.tone = RowTone::Ok;
            row.icon = kIconSmilingFace;
        } else if (e.stoppedEarly) {
            row.tone = RowTone::Stopped;
            row.icon = kIconCross;
        } else {
            row.tone = RowTone::Failed;
            row.icon = kIconCross;
        }
        // A result carries the station's totals, which replace the form's.
        m_updated = e.updated;
        m_failed = e.failed;
        // A machine still plugged in keeps its row's result until it is unplugged; one pulled out
        // during its update has left already, and its row keeps the result until the next starts.
        if (m_run.station().awaitsUnplug(e.placeKey) &&
            std::find(m_untilUnplugged.begin(), m_untilUnplugged.end(), e.placeKey) == m_untilUnplugged.end())
            m_untilUnplugged.push_back(e.placeKey);
        break;
    case EventKind::Summary: break;
    }
    // `row` refers into m_rows, so its index is its offset from data().
    drawRow(std::size_t(&row - m_rows.data()), row);
    // A Found or Result event changes the running count, so the totals are redrawn as well.
    if (e.kind == EventKind::Result || e.kind == EventKind::Found)
        drawTotalsNow();
}

// The running count is recounted from the rows on every draw.
void StationForm::drawTotalsNow() { drawTotals(stationTotalsText(m_updated, m_failed, running())); }

} // namespace nqv
