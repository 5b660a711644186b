// nqv-upload: the update without a window, for scripts and production-line stations. Same core as
// the window program; everything it says goes to standard error, and the exit status tells the result.
#include "terminal/Console.h"
#include "cli/ConsoleDisplay.h"
#include "session/HeadlessFrontEnd.h"
#include "events/Outcome.h"
#include "events/Stop.h"
#include "cli/List.h"
#include "session/TickLoop.h"
#include "session/UpdateRig.h"
#include "events/EventDisplay.h"
#include "events/JsonEvents.h"
#include "events/JsonStream.h"
#include "outputs/ForcedExit.h"
#include "station/StationMain.h"
#include "cli/TeeDisplay.h"
#include "cli/Trace.h"
#include "drivers/MakeBackend.h"
#include "generated/Version.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "link/LinkControl.h"
#include "link/Wait.h"
#include "link/WorkingFields.h"
#include "platform/Arguments.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"
#include "platform/Streams.h"
#include "sim/Scenarios.h"
#include "sim/SimBus.h"
#include "start/Help.h"
#include "start/Options.h"
#include "start/Start.h"
#include "upload/CommandLine.h"
#include "upload/Shown.h"
#include "upload/SupportImage.h"
#include "upload/UpdateInputs.h"
#include "upload/UploadSequence.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace nqv;
using namespace nqv::cli;

constexpr const char* kProgram = "nqv-upload";

bool interrupted() { return platform::interruptRequested(); }

void installInterruptHandler(const Console& console)
{
    platform::watchInterrupt();
    useInterruptTexts(interruptTexts(kProgram, StopPoint::Before, console.isTerminal()));
}

std::string usageLine() { return consoleUsage(kProgram); }

void printOut(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

std::string helpText() { return consoleHelp(kProgram); }

int usageError(Console& console, const std::string& text)
{
    console.line(std::string(kProgram) + ": " + text);
    console.line(usageLine());
    console.line(std::string("Try '") + kProgram + " --help' for more information.");
    return kBadInput;
}

void note(Console& console, const std::string& text) { console.line(std::string(kProgram) + ": " + text); }

// --help, --version and the options' own errors: an exit status when the program ends here.
std::optional<int> handleProgramOptions(const ProgramOptions& options, Console& console)
{
    // The short forms people type; to the form they are switches without effect.
    const auto given = [&](const char* flag) {
        return std::find(options.rest.begin(), options.rest.end(), flag) != options.rest.end();
    };
    if (options.help || given("-h")) {
        printOut(helpText());
        return kAccepted;
    }
    if (options.version || given("-V")) {
        printOut(std::string(kProgram) + " " + NQV_VERSION + "\n");
        return kAccepted;
    }
    if (!options.errors.empty()) {
        for (std::size_t i = 0; i + 1 < options.errors.size(); ++i)
            note(console, options.errors[i]);
        return usageError(console, options.errors.back());
    }
    return std::nullopt;
}

// The arguments the window program takes too; its messages become lines. `understood`: whether any
// argument was. Returns the exit status when no firmware file is named, or when a file named cannot
// be used as named: a script that names a support image or a firmware file means that one, not the
// built-in image or an earlier name.
std::optional<int> readCommandLine(const ProgramOptions& options, Console& console, WorkingFields& fields,
                                   bool& understood)
{
    for (const IgnoredArgument& ignored : ignoredArguments(options.rest))
        note(console, shown(ignored.arg) + ": " + ignored.why);
    std::vector<NamedFileProblem> problems;
    understood = ParseCommandLine(
        options.rest, fields, [](const std::string&) {}, &problems);
    for (const NamedFileProblem& p : problems)
        console.line(p.headline());
    if (fields.HexFileName.empty())
        return usageError(console, "a firmware file (.hex) is required");
    if (!problems.empty()) {
        note(console, "not going on with another file than the one named; the machine was not touched");
        return kBadInput;
    }
    return std::nullopt;
}

// Refuses unusable files now rather than after the machine was found and reset.
std::optional<int> checkInputs(const WorkingFields& fields, Console& console, UpdateInputs& inputs)
{
    const StepResult refused = checkUpdateInputs(fields.HexFileName, fields.BinFileName, builtInSupportImage(), inputs);
    if (!refused)
        return std::nullopt;
    if (refused->isError()) {
        console.line("error: " + refused->text());
    } else {
        // "Unable to open Hex file", then which file and the system's reason.
        console.line(refused->text());
        console.line(refused->detail);
    }
    return kBadInput;
}

// The backend of one machine (start/Start.h); with --simulate, the scenario on the bus, its loader
// expecting a support image of supportSize bytes. No device: the choice was refused (and reported).
ProgramBackend makeBackend(const ProgramOptions& options, Clock& clock, Console& console, std::size_t supportSize)
{
    // Why the converter cannot be opened (permissions, a busy port): the backend says it once.
    ProgramBackend backend =
        makeProgramBackend(options, clock, [&console](const std::string& text) { note(console, text); });
    if (backend.simBus && !sim::applyScenario(*options.simulate, *backend.simBus, supportSize)) {
        usageError(console, unknownScenarioText(*options.simulate));
        backend.device.reset();
    } else if (!backend.device) {
        note(console, backend.problem); // the driver cannot be used (FTDI's library missing, say)
    }
    return backend;
}

// No update ran: Ctrl-C, or why no machine could be used.
int noUpdateStatus(LinkControl& link, const ProgramBackend& backend, int waitSeconds, const std::string& port,
                   Console& console)
{
    link.CloseMachine();
    if (interrupted()) {
        note(console, "interrupted");
        return noUpdateOutcome(true).exitStatus;
    }
    const std::string within = " within " + std::to_string(waitSeconds) + " s";
    if (link.lastMatchCount() > 1) {
        note(console, "more than one machine found" + within);
    } else if (link.lastMatchCount() == 1) {
        const std::string why = backend.openProblem ? backend.openProblem() : std::string();
        const std::string what = port.empty() ? "the machine was found but" : shown(port);
        note(console, what + " could not be opened" + within + (why.empty() ? "" : ": " + why));
    } else {
        note(console, (port.empty() ? std::string("no machine found") : "no machine on " + shown(port)) + within);
    }
    return noUpdateOutcome(false).exitStatus;
}

// The result's status, after closing the device and telling what the operator can do next.
int exitStatus(const UploadResult& result, LinkControl& link, Console& console)
{
    if (result.outcome != UploadOutcome::Succeeded && result.outcome != UploadOutcome::Rejected)
        link.CloseMachine();
    // Ctrl-C came while a step ran, and the step failed first.
    if (result.outcome == UploadOutcome::Failed && interrupted()) {
        note(console, failedWhileStopping());
        note(console, kRetryAdvice);
    }
    return exitStatusOf(result);
}

// The result of the one update (or of none) as the last event: --json's last line, --log's record.
StationEvent resultOfRun(const std::optional<UploadResult>& result, int status, const std::string& place,
                         double seconds)
{
    StationEvent e = result ? resultEvent(*result) : StationEvent{.kind = EventKind::Result};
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

// --json's result line and --log's record that a forced exit (a second Ctrl-C) writes, made beforehand
// (outputs/ForcedExit.h) and made again as the update goes on.
class ForcedResult {
public:
    // `json`: the result line goes to standard output; `log` (may be null): the record to the log.
    ForcedResult(std::string place, Clock& clock, bool json, UpdateLog* log)
        : m_place(std::move(place)), m_clock(clock), m_begun(clock.now()), m_json(json), m_log(log)
    {
        armForcedExit();
        prepare();
    }
    ~ForcedResult() { withdrawForcedExit(); }
    ForcedResult(const ForcedResult&) = delete;
    ForcedResult& operator=(const ForcedResult&) = delete;

    void event(const StationEvent& e)
    {
        if (e.kind == EventKind::Step)
            m_step = e.step;
        if (e.kind == EventKind::HwVersion)
            m_hwVersion = e.hwVersion;
        if (e.kind == EventKind::Found)
            m_found = true;
        prepare();
    }
    // The first request is in: the signal it came by is known now.
    void interrupted()
    {
        if (!m_sawInterrupt)
            prepare();
        m_sawInterrupt = true;
    }

private:
    void prepare()
    {
        StationEvent e{.kind = EventKind::Result};
        e.place = m_place;
        e.result = Result::Interrupted;
        e.hwVersion = m_hwVersion;
        e.duration = toSeconds(m_clock.now() - m_begun);
        const StopMeaning stop = stoppedAtOnce(stopPointOf(m_step));
        e.exitStatus =
            stop.exitStatus == platform::kStatusOfTheSignal ? platform::interruptExitStatus() : stop.exitStatus;
        e.message = stop.words;
        ForcedExitTexts texts;
        if (m_json)
            texts.jsonLines = eventJson(e);
        // A record once the machine was found, as the program's own end keeps one for an update that ran.
        if (m_log && m_found)
            texts.logRecords = m_log->record(e);
        publishForcedExit(std::move(texts), m_log ? &m_log->file() : nullptr);
    }

    std::string m_place;
    Clock& m_clock;
    Duration m_begun;
    Step m_step = Step::None;
    std::int32_t m_hwVersion = 0;
    bool m_sawInterrupt = false;
    bool m_found = false;
    bool m_json;
    UpdateLog* m_log;
};

// One machine: the search, the update and its status.
int updateOne(const ProgramOptions& options, Console& console, WorkingFields& fields, UpdateInputs inputs)
{
    for (const std::string& text : ignoredOptionNotes(options))
        note(console, text);
    UpdateLog log;
    if (options.logFile) {
        std::string why;
        if (!log.open(*options.logFile, station::logInputs(fields, inputs), why)) {
            note(console, "cannot open the log " + *options.logFile + ": " + why);
            return kBadInput;
        }
    }
    SteadyClock clock(clockSpeed(options));
    const ProgramBackend backend = makeBackend(options, clock, console, inputs.support.size());
    if (!backend.device)
        return kBadInput;
    std::unique_ptr<cli::TraceBackend> trace;
    if (options.trace)
        trace = std::make_unique<cli::TraceBackend>(*backend.device, clock, console);

    // --json: the same events as a station writes, for the one machine (its place: the --port given).
    const std::string place = options.port && !options.simulate ? *options.port : std::string();
    std::optional<JsonStream> json;
    cli::ConsoleDisplay consoleDisplay(console, clock);
    consoleDisplay.setAwaitedPort(place);
    std::optional<ForcedResult> forced;
    if (options.json) {
        json.emplace(1);
        attachForcedExitStream(&*json);
    }
    if (options.json || options.logFile)
        forced.emplace(place, clock, options.json, options.logFile ? &log : nullptr);
    EventDisplay events(place, clock, [&](StationEvent e) {
        if (json)
            json->write(e);
        if (forced)
            forced->event(e);
    });
    cli::TeeDisplay both(consoleDisplay, events);
    Display& display = forced ? static_cast<Display&>(both) : consoleDisplay;
    HeadlessFrontEnd frontEnd(fields);
    UpdateRig rig(trace ? *trace : *backend.device, display, frontEnd, clock, fields, builtInSupportImage());
    const auto stopAsked = [&forced] {
        const bool asked = interrupted();
        if (asked && forced)
            forced->interrupted();
        return asked;
    };
    rig.setInterruptCheck(stopAsked);
    rig.setCheckedInputs(std::move(inputs));

    display.ResetDisplay();
    const Duration begun = clock.now();
    const auto result = runTicks(rig, frontEnd, std::chrono::seconds(options.waitSeconds), stopAsked, [&] {
        useInterruptTexts(interruptTexts(kProgram, StopPoint::Sending, console.isTerminal()));
    });
    console.keepStatus();
    LinkControl& link = rig.link();
    const int status = result ? exitStatus(*result, link, console)
                              : noUpdateStatus(link, backend, options.waitSeconds, place, console);
    StationEvent last = resultOfRun(result, status, place, toSeconds(clock.now() - begun));
    std::optional<std::string> lost;
    {
        // The program's own record and result replace the forced exit's in one step: each is written
        // once.
        const platform::InterruptsHeld held;
        if (options.logFile && result) { // a record per update that ran, as a station keeps
            std::string why;
            if (!log.write(last, why))
                lost = why;
        }
        if (lost) {
            // A script that keeps the log must not take a success without its record for a whole one.
            if (last.exitStatus == kAccepted)
                last.exitStatus = kRecordLost;
            if (json)
                json->write({.kind = EventKind::RecordLost,
                             .place = last.place,
                             .message = "cannot write it to " + *options.logFile + ": " + *lost});
        }
        if (json)
            json->write(last);
        forced.reset();
    }
    if (lost)
        note(console, "cannot write the record to " + *options.logFile + ": " + *lost);
    if (json) {
        if (!json->finish(JsonStream::kFinishBound))
            note(console,
                 "standard output was not read for " + std::to_string(JsonStream::kFinishBound.count()) +
                     " s: the last " + std::to_string(json->waiting()) + " events are not written");
        attachForcedExitStream(nullptr);
    }
    return last.exitStatus;
}

int run(const std::vector<std::string>& args)
{
    Console console(platform::kStandardError);
    const ProgramOptions options = parseProgramOptions(args);
    if (const auto done = handleProgramOptions(options, console))
        return *done;
    if (options.list) {
        for (const std::string& a : options.rest)
            note(console, "--list names no file: " + shown(a) + " ignored");
        return cli::runList(options, console);
    }
    installInterruptHandler(console);

    WorkingFields fields;
    bool understood = false;
    if (const auto bad = readCommandLine(options, console, fields, understood))
        return *bad;
    UpdateInputs inputs;
    if (const auto bad = checkInputs(fields, console, inputs))
        return *bad;
    if (understood && fields.BootMode7)
        console.line("Boot mode \"7\": the machine is expected to wait in its loader; no reset");
    if (options.station)
        return station::runStation(options, console, fields, std::move(inputs),
                                   [&](const std::string& t) { note(console, t); });
    return updateOne(options, console, fields, std::move(inputs));
}

} // namespace

int main(int argc, char** argv)
{
    platform::prepareStandardStreams(); // before anything opens a file or a port
    return run(platform::programArguments(argc, argv));
}
