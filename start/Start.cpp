/*
 * Builds the parts a run's plan is made of: the clock's speed, notes for options that do nothing
 * in a given use or combination, checks and words for simulated scenario names, and the
 * one-machine backend or a station's places. Both builders choose the simulated path when
 * --simulate is set and otherwise hand the options to the real driver's makers.
 */
#include "start/Start.h"

#include "generated/Version.h"
#include "sim/Scenarios.h"
#include "sim/SimStation.h"
#include "start/Help.h"
#include "upload/Shown.h"
#include "upload/SupportImage.h"
#include "upload/UpdateInputs.h"

#include <algorithm>

namespace nqv {

// Without --simulate the speed is always 1.0, so --sim-speed=4 alone still runs at real time.
double clockSpeed(const ProgramOptions& options) { return options.simulate ? options.simSpeed : 1.0; }

std::vector<OptionNote> ignoredOptionNotes(const ProgramOptions& options, Use use)
{
    std::vector<OptionNote> notes = notApplyingNotes(options, use);
    // Station uses keep only the generic notes: the --sim-speed and --port checks below apply to
    // the other uses.
    if (use == kConsoleStation || use == kWindowStation)
        return notes;
    // The speed factor is for the simulated machine only: a real one keeps its own time.
    if (!options.simulate && options.simSpeed != 1.0)
        notes.push_back({"--sim-speed", "--sim-speed has no effect without --simulate"});
    if (options.simulate && options.port)
        notes.push_back({"--port", "--port has no effect with --simulate"});
    return notes;
}

bool knownScenario(const std::string& name)
{
    // An empty name means the default scenario, so it always counts as known.
    if (name.empty())
        return true;
    const auto& all = sim::scenarios();
    return std::any_of(all.begin(), all.end(), [&](const sim::Scenario& s) { return s.name == name; });
}

std::string unknownScenarioText(const std::string& name)
{
    std::string names;
    for (const auto& s : sim::scenarios())
        names += (names.empty() ? "" : ", ") + s.name;
    return "unknown scenario " + shown(name) + " for --simulate (one of: " + names + ")";
}

ProgramBackend makeProgramBackend(const ProgramOptions& options, Clock& clock, const ProblemReport& report)
{
    ProgramBackend backend;
    if (options.simulate) {
        auto bus = std::make_unique<sim::SimBus>(clock);
        // The raw pointer is taken before the move, since `bus` is empty afterwards; it stays
        // valid while `device` owns the object.
        backend.simBus = bus.get();
        backend.device = std::move(bus);
        return backend;
    }
    RealBackend made = makeRealBackend(options, clock, report);
    backend.device = std::move(made.backend);
    backend.problem = std::move(made.problem);
    backend.openProblem = std::move(made.openProblem);
    return backend;
}

ProgramPlaces makeProgramPlaces(const ProgramOptions& options, Clock& clock, std::size_t supportSize,
                                const ProblemReport& report)
{
    ProgramPlaces made;
    if (!options.simulate) {
        RealPlaces real = makeRealPlaceSource(options, clock, report);
        made.places = std::move(real.source);
        made.problem = std::move(real.problem);
        return made;
    }
    auto simulated = std::make_unique<sim::SimStation>(clock);
    const std::string& name = *options.simulate;
    if (sim::isStationScenario(name)) {
        // On failure `made.places` stays empty and the problem text comes from
        // applyStationScenario.
        if (!sim::applyStationScenario(name, *simulated, supportSize, made.problem))
            return made;
    } else if (!sim::applyScenario(name, simulated->addPlace("sim-1"), supportSize)) {
        made.problem = unknownScenarioText(name);
        return made;
    }
    // A station set-up with three updatable machines gives simulatedUpdates 3; zero leaves it
    // unset.
    if (sim::isStationScenario(name) && simulated->updatableMachines() > 0)
        made.simulatedUpdates = int(simulated->updatableMachines());
    made.places = std::move(simulated);
    return made;
}

} // namespace nqv
