#include "outputs/RunOutputs.h"

#include "events/JsonEvents.h"
#include "outputs/ForcedExit.h"
#include "platform/Interrupt.h"
#include "upload/Shown.h"

#include <utility>

namespace nqv {

RunOutputs::RunOutputs(Settings settings) : m_settings(std::move(settings))
{
    if (m_settings.json) {
        m_json.emplace(1);
        attachForcedExitStream(&*m_json);
    }
}

RunOutputs::~RunOutputs()
{
    withdrawForcedExit();
    if (m_json)
        attachForcedExitStream(nullptr);
}

void RunOutputs::note(const std::string& text) const
{
    if (m_settings.note)
        m_settings.note(text);
}

// --- one machine -------------------------------------------------------------------------------------

void RunOutputs::beginUpdate(std::string place, Clock& clock)
{
    m_place = std::move(place);
    m_clock = &clock;
    m_begun = clock.now();
    if (!any())
        return;
    armForcedExit();
    m_updateArmed = true;
    publishUpdate();
}

void RunOutputs::updateEvent(const StationEvent& e)
{
    if (m_json)
        m_json->write(e);
    if (e.kind == EventKind::Step)
        m_step = e.step;
    if (e.kind == EventKind::HwVersion)
        m_hwVersion = e.hwVersion;
    if (e.kind == EventKind::Found)
        m_found = true;
    publishUpdate();
}

void RunOutputs::stopAsked()
{
    if (m_sawStop)
        return;
    m_sawStop = true;
    publishUpdate(); // the status a stop before the update ends with is the signal's, known now
}

// The result line and record a forced exit writes for the update as it stands: made beforehand,
// since the handler may not allocate or format.
void RunOutputs::publishUpdate()
{
    if (!m_updateArmed)
        return;
    StationEvent e{.kind = EventKind::Result};
    e.place = m_place;
    e.hwVersion = m_hwVersion;
    e.duration = toSeconds(m_clock->now() - m_begun);
    const StopMeaning stop = stoppedAtOnce(stopPointOf(m_step));
    e.result = stop.result;
    e.exitStatus = stop.exitStatus == platform::kStatusOfTheSignal ? platform::interruptExitStatus() : stop.exitStatus;
    e.message = stop.words;
    ForcedExitTexts texts;
    if (m_json)
        texts.jsonLines = eventJson(e);
    // A record once the machine was found, as the program's own end keeps one for an update that ran.
    if (m_settings.log && m_found)
        texts.logRecords = m_settings.log->record(e);
    publishForcedExit(std::move(texts), m_settings.log ? &m_settings.log->file() : nullptr);
}

int RunOutputs::endUpdate(StationEvent result, bool ran)
{
    if (result.hwVersion == 0)
        result.hwVersion = m_hwVersion; // the version the machine told, whatever came after
    std::optional<std::string> lost;
    {
        // The program's own record and result replace the forced exit's in one step: each is written
        // once.
        const platform::InterruptsHeld held;
        std::string why;
        if (m_settings.log && ran && !m_settings.log->write(result, why))
            lost = why;
        if (lost) {
            // A script that keeps the log must not take a success without its record for a whole one.
            if (result.exitStatus == kAccepted)
                result.exitStatus = kRecordLost;
            if (m_json)
                m_json->write({.kind = EventKind::RecordLost,
                               .place = result.place,
                               .message = "cannot write it to " + m_settings.log->path() + ": " + *lost});
        }
        if (m_json)
            m_json->write(result);
        m_updateArmed = false;
        withdrawForcedExit();
    }
    if (lost)
        note("cannot write the record to " + m_settings.log->path() + ": " + *lost);
    return result.exitStatus;
}

// --- station ------------------------------------------------------------------------------------------

std::optional<std::string> RunOutputs::stationEvent(const StationEvent& e)
{
    std::optional<std::string> lost;
    // The record and the line of a result, and the note that they are written, in one step that no
    // forced exit comes between: each is written once.
    const platform::InterruptsHeld held;
    std::string why;
    if (m_settings.log && e.kind == EventKind::Result && !m_settings.log->write(e, why))
        lost = "cannot write it to " + m_settings.log->path() + ": " + why;
    if (m_json)
        m_json->write(e);
    if (e.kind == EventKind::Result && m_cut && m_cut->finishing) {
        m_cut->finishing.reset();
        publishStation();
    }
    // Everything is said: a forced exit now only writes what waits.
    if (e.kind == EventKind::Summary)
        withdrawForcedExit();
    return lost;
}

void RunOutputs::cutShort(const CutShort& c)
{
    armForcedExit();
    m_cut = c;
    publishStation();
}

// The texts a forced exit of the station writes if it comes now, and what the signal handler says.
void RunOutputs::publishStation()
{
    const CutShort& c = *m_cut;
    ForcedExitTexts texts;
    UpdateLog* log = m_settings.log;
    if (c.finishing) {
        if (log)
            texts.logRecords += log->record(*c.finishing);
        if (m_json)
            texts.jsonLines += eventJson(*c.finishing);
    }
    for (const StationEvent& e : c.results) {
        if (log)
            texts.logRecords += log->record(e);
        if (m_json)
            texts.jsonLines += eventJson(e);
    }
    if (m_json)
        texts.jsonLines += eventJson(c.summary);
    std::vector<std::string> shown;
    for (const std::string& place : c.leftInLoader)
        shown.push_back(shownPlace(place));
    texts.note = stationStoppedAtOnceNote(m_settings.program, c.anyTouched, shown, m_settings.terminal);
    // A station that began no update ends as the signal would have ended it.
    const int status = c.summary.exitStatus >= 128 ? platform::kStatusOfTheSignal : c.summary.exitStatus;
    publishForcedExit(std::move(texts), log ? &log->file() : nullptr);
    useInterruptTexts(stationInterruptTexts(m_settings.program, c.anyTouched, m_settings.terminal, status));
}

void RunOutputs::finish()
{
    if (!m_json)
        return;
    const bool drained = m_json->finish(JsonStream::kFinishBound);
    if (const std::size_t lost = m_json->lost()) {
        m_linesLost = true;
        const std::string why = m_json->lostReason();
        note("cannot write " + std::to_string(lost) + (lost == 1 ? " --json line" : " --json lines") +
             " to standard output" + (why.empty() ? "" : ": " + why));
    }
    if (!drained) {
        m_linesLost = true;
        note("standard output was not read for " + std::to_string(JsonStream::kFinishBound.count()) + " s: the last " +
             std::to_string(m_json->waiting()) + " events are not written");
    }
}

int RunOutputs::endStatus(int status) const { return m_linesLost && status == kAccepted ? kRecordLost : status; }

} // namespace nqv
