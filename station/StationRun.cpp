/*
 * Builds the engine and the run's outputs for one station plan, and wires them together. Every
 * event goes to RunOutputs. A record RunOutputs could not keep is handed back to the station as
 * recordLost. Notes come from the plan's problems and from the outputs, and are collected until
 * takeNotes.
 */
#include "station/StationRun.h"

#include "upload/SupportImage.h"

#include <utility>

namespace nqv::station {

namespace {

// Copies the checked inputs and fields out of the plan. The station keeps them as its own const
// config.
StationConfig configOf(const RunPlan& plan)
{
    StationConfig config;
    config.fields = plan.form.fields;
    config.inputs = *plan.inputs;
    config.builtInSupport = builtInSupportImage();
    config.count = plan.count;
    return config;
}

} // namespace

// The initializers rely on declaration order: m_outputs reads m_plan, which is moved in first, and
// m_station is built last from the plan's places and clock.
StationRun::StationRun(std::unique_ptr<RunPlan> plan, std::function<bool()> stopRequested, bool terminal)
    : m_plan(std::move(plan)), m_outputs({.program = m_plan->name(),
                                          // --json is the console program's; the window says it has no effect there.
                 .json = m_plan->options().json && m_plan->program() == Program::Console,
                                          .log = m_plan->log.get(),
                                          .terminal = terminal,
                                          .note = [this](const std::string& text) { addNote(text); }}),
      m_station(std::make_unique<Station>(*m_plan->places.places, m_plan->clock(), configOf(*m_plan),
                                          std::move(stopRequested)))
{
    // A non-empty result from stationEvent is the reason the event could not be recorded.
    m_station->addOutput([this](const StationEvent& e) {
        if (const std::optional<std::string> lost = m_outputs.stationEvent(e))
            m_station->recordLost(e, *lost);
    });
    m_station->setCutShortOutput([this](const CutShort& c) { m_outputs.cutShort(c); });
}

StationRun::~StationRun() = default;

void StationRun::addNote(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_notes.push_back(text);
}

// The plan's problems come first, then the outputs' notes. m_notes is emptied under m_mutex, so
// each note is returned once.
std::vector<std::string> StationRun::takeNotes()
{
    std::vector<std::string> notes = m_plan->problems.take();
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (std::string& n : m_notes)
        notes.push_back(std::move(n));
    m_notes.clear();
    return notes;
}

} // namespace nqv::station
