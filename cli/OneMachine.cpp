#include "cli/OneMachine.h"

#include "cli/ConsoleDisplay.h"
#include "cli/TeeDisplay.h"
#include "cli/Trace.h"
#include "events/EventDisplay.h"
#include "events/Outcome.h"
#include "events/Stop.h"
#include "outputs/RunOutputs.h"
#include "outputs/Sha256.h"
#include "platform/Interrupt.h"
#include "session/HeadlessFrontEnd.h"
#include "session/TickLoop.h"
#include "session/UpdateRig.h"
#include "upload/Shown.h"
#include "upload/SupportImage.h"

#include <optional>
#include <string>

namespace nqv::cli {

namespace {

bool interrupted() { return platform::interruptRequested(); }

// A line of the program's own.
void note(Console& console, const RunPlan& plan, const std::string& text)
{
    console.line(std::string(plan.name()) + ": " + text);
}

// No update ran: Ctrl-C, or why no machine could be used.
int noUpdateStatus(RunPlan& plan, LinkControl& link, const std::string& port, Console& console)
{
    link.CloseMachine();
    if (interrupted()) {
        note(console, plan, "interrupted");
        return noUpdateOutcome(true).exitStatus;
    }
    const std::string within = " within " + std::to_string(plan.options().waitSeconds) + " s";
    if (link.lastMatchCount() > 1) {
        note(console, plan, "more than one machine found" + within);
    } else if (link.lastMatchCount() == 1) {
        const std::string why = plan.backend.openProblem ? plan.backend.openProblem() : std::string();
        const std::string what = port.empty() ? "the machine was found but" : shown(port);
        note(console, plan, what + " could not be opened" + within + (why.empty() ? "" : ": " + why));
    } else {
        note(console, plan, (port.empty() ? std::string("no machine found") : "no machine on " + shown(port)) + within);
    }
    return noUpdateOutcome(false).exitStatus;
}

// The update's own end: the device closed, and what the operator can do next.
void endOfUpdate(const RunPlan& plan, const UploadResult& result, LinkControl& link, Console& console)
{
    if (result.outcome != UploadOutcome::Succeeded && result.outcome != UploadOutcome::Rejected)
        link.CloseMachine();
    // Ctrl-C came while a step ran, and the step failed first.
    if (result.outcome == UploadOutcome::Failed && interrupted()) {
        note(console, plan, failedWhileStopping());
        note(console, plan, kRetryAdvice);
    }
}

// The result of the one update (or of none) as the last event: --json's last line, --log's record.
StationEvent resultOfRun(const std::optional<UploadResult>& result, int status, const std::string& place,
                         double seconds)
{
    StationEvent e = result ? resultEvent(*result) : StationEvent{.kind = EventKind::Result};
    // The record names the bytes that went out in step 2, as a station's does, not the file as it
    // was at the start.
    if (result && result->firmwareSent) {
        e.firmwareSize = std::int64_t(result->firmwareSent->size());
        e.firmwareSha256 = sha256Hex(*result->firmwareSent);
    }
    if (!result) {
        e.result = noUpdateOutcome(interrupted()).result;
        e.message = interrupted() ? "interrupted"
            : place.empty()       ? "no machine, or more than one, found within the wait"
                                  : "no machine on " + shown(place) + " within the wait";
    }
    e.place = place;
    e.exitStatus = status;
    e.duration = seconds;
    return e;
}

} // namespace

int runOneMachine(std::unique_ptr<RunPlan> planned, Console& console)
{
    RunPlan& plan = *planned;
    const ProgramOptions& options = plan.options();
    Clock& clock = plan.clock();
    // Why the converter cannot be opened (permissions, a busy port): the backend says it once.
    plan.problems.setSink([&](const std::string& text) { note(console, plan, text); });
    std::optional<TraceBackend> trace;
    if (options.trace)
        trace.emplace(*plan.backend.device, clock, console);

    // --json and --log: the same events and records as a station's, for the one machine (its place:
    // the --port given).
    const std::string place = options.port && !options.simulate ? *options.port : std::string();
    RunOutputs outputs({.program = plan.name(),
                        .json = options.json,
                        .log = plan.log.get(),
                        .terminal = console.isTerminal(),
                        .note = [&](const std::string& text) { note(console, plan, text); }});
    outputs.beginUpdate(place, clock);
    ConsoleDisplay consoleDisplay(console, clock, {.progress = !options.quiet, .timings = options.verbose});
    consoleDisplay.setAwaitedPort(place);
    EventDisplay events(place, clock, [&](StationEvent e) { outputs.updateEvent(e); });
    TeeDisplay both(consoleDisplay, events);
    Display& display = outputs.any() ? static_cast<Display&>(both) : consoleDisplay;
    WorkingFields fields = plan.form.fields;
    HeadlessFrontEnd frontEnd(fields);
    UpdateRig rig(trace ? static_cast<DeviceBackend&>(*trace) : *plan.backend.device, display, frontEnd, clock, fields,
                  builtInSupportImage());
    const auto stopAsked = [&outputs] {
        const bool asked = interrupted();
        if (asked)
            outputs.stopAsked();
        return asked;
    };
    rig.setInterruptCheck(stopAsked);
    rig.setCheckedInputs(*plan.inputs);

    display.ResetDisplay();
    const Duration begun = clock.now();
    const auto result = runTicks(rig, frontEnd, std::chrono::seconds(options.waitSeconds), stopAsked, [&] {
        useInterruptTexts(interruptTexts(plan.name(), StopPoint::Sending, console.isTerminal()));
    });
    console.keepStatus();
    consoleDisplay.endOfRun();
    if (result)
        endOfUpdate(plan, *result, rig.link(), console);
    const int status = result ? exitStatusOf(*result) : noUpdateStatus(plan, rig.link(), place, console);
    const int ended =
        outputs.endUpdate(resultOfRun(result, status, place, toSeconds(clock.now() - begun)), result.has_value());
    outputs.finish();
    return outputs.endStatus(ended);
}

} // namespace nqv::cli
