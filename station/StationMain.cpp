/*
 * Runs the console station from a checked plan until the engine ends. It wraps the plan in a
 * StationRun that stops when an interrupt is requested, and draws every event on standard error
 * through a StationView. Pending notes are printed before each event and once more after finish(),
 * which flushes what --json still holds. endStatus may then turn the engine's status into 4.
 */
#include "station/StationMain.h"

#include "platform/Console.h"
#include "platform/Interrupt.h"
#include "station/StationRun.h"
#include "station/StationView.h"

#include <string>
#include <utility>

namespace nqv::station {

int runStation(std::unique_ptr<RunPlan> plan, Console& console)
{
    // Read before the plan is moved into StationRun, after which `plan` is empty.
    const std::string program = plan->name();
    const bool terminal = console.isTerminal();
    StationRun run(
        std::move(plan), [] { return platform::interruptRequested(); }, terminal);
    StationView view(platform::kStandardError, terminal, console.columns());
    const auto sayNotes = [&] {
        for (const std::string& text : run.takeNotes())
            view.note(program + ": " + text);
    };
    // Notes go out before the event's own line, so what a backend noticed appears above the
    // machine it concerns.
    run.station().addOutput([&](const StationEvent& e) {
        sayNotes();
        view.event(e);
    });
    const std::optional<int> count = run.count();
    view.note(std::string("Station: updating every machine attached") +
              (count ? " until " + std::to_string(*count) + " updates have finished" : "; Ctrl-C ends") +
              (run.bootMode7() ? " (boot mode 7)" : ""));
    const int status = run.station().run();
    if (platform::interruptRequested())
        view.note("interrupted");
    run.finish();
    sayNotes();
    return run.endStatus(status);
}

} // namespace nqv::station
