#include "start/Plan.h"

#include "generated/Version.h"
#include "sim/Scenarios.h"
#include "sim/SimStation.h"
#include "start/Help.h"
#include "upload/Shown.h"
#include "upload/SupportImage.h"

#include <filesystem>
#include <set>
#include <utility>

namespace nqv {

using namespace std::chrono_literals;

const char* programName(Program program) { return program == Program::Console ? "nqv-upload" : "nqv-uploader"; }

void ProblemRelay::setSink(ProblemReport sink)
{
    std::vector<std::string> waiting;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_sink = std::move(sink);
        waiting = std::exchange(m_waiting, {});
    }
    for (const std::string& text : waiting)
        report(text);
}

void ProblemRelay::report(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sink)
        m_sink(text);
    else
        m_waiting.push_back(text);
}

std::vector<std::string> ProblemRelay::take()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_waiting, {});
}

RunPlan::RunPlan(Program program, ProgramOptions options, Clock* clock)
    : m_program(program), m_options(std::move(options)), m_clock(clock)
{
    if (!m_clock) {
        m_ownClock = std::make_unique<SteadyClock>(clockSpeed(m_options));
        m_clock = m_ownClock.get();
    }
}

RunPlan::~RunPlan() = default;

// The checks of a start, in the order a person meets their answers: what the options ask for, the
// arguments, the input files, the log, then the backend or the places.
class Planner {
public:
    Planner(Program program, ProgramOptions options, Clock* clock)
        : m_plan(std::make_unique<RunPlan>(program, std::move(options), clock))
    {}

    Start run()
    {
        using Check = std::optional<StartEnd> (Planner::*)();
        for (const Check check : {&Planner::answer, &Planner::checkOptions, &Planner::readArguments,
                                  &Planner::checkInputs, &Planner::openLog, &Planner::makeBackend}) {
            if (std::optional<StartEnd> end = (this->*check)())
                return {nullptr, std::move(*end)};
        }
        return {std::move(m_plan), {}};
    }

private:
    bool console() const { return m_plan->program() == Program::Console; }
    const ProgramOptions& options() const { return m_plan->options(); }
    std::string said(const std::string& text) const { return std::string(m_plan->name()) + ": " + text; }
    void note(const std::string& text) { m_plan->notes.push_back(said(text)); }

    // A refusal: the console program repeats its usage after a usage error, as such tools do.
    StartEnd refuse(std::vector<std::string> lines, bool usage = false) const
    {
        StartEnd end{kBadInput, {}, {}};
        if (console())
            end.problems = m_plan->notes; // what was said on the way, before the reason
        for (std::string& line : lines)
            end.problems.push_back(std::move(line));
        if (usage && console()) {
            end.problems.push_back(consoleUsage(m_plan->name()));
            end.problems.push_back(std::string("Try '") + m_plan->name() + " --help' for more information.");
        }
        return end;
    }
    StartEnd refuse(const std::string& text, bool usage = false) const
    {
        return refuse(std::vector<std::string>{said(text)}, usage);
    }

    std::optional<StartEnd> answer();
    std::optional<StartEnd> checkOptions();
    std::optional<StartEnd> readArguments();
    std::optional<StartEnd> checkInputs();
    std::optional<StartEnd> openLog();
    std::optional<StartEnd> makeBackend();
    std::optional<StartEnd> makePlaces();
    std::optional<StartEnd> makeListBackend();

    std::unique_ptr<RunPlan> m_plan;
};

// --help and --version (in the console program -h and -V too, from the options table).
std::optional<StartEnd> Planner::answer()
{
    if (options().help)
        return StartEnd{kAccepted, console() ? consoleHelp(m_plan->name()) : windowHelp(m_plan->name()), {}};
    if (options().version)
        return StartEnd{kAccepted, std::string(m_plan->name()) + " " + NQV_VERSION + "\n", {}};
    return std::nullopt;
}

// A mistyped option means other settings than the ones wanted: no program runs on them.
std::optional<StartEnd> Planner::checkOptions()
{
    const ProgramOptions& o = options();
    if (!o.errors.empty()) {
        std::vector<std::string> lines;
        for (const std::string& error : o.errors)
            lines.push_back(said(error));
        return refuse(std::move(lines), true);
    }
    m_plan->m_kind = o.station ? RunPlan::Kind::Station
        : o.list && console()  ? RunPlan::Kind::List
                               : RunPlan::Kind::Update;
    // A station's set-up (station:K, station:NAME,...) is checked where its places are made; --list
    // lists one as well.
    const bool listedStation = m_plan->kind() == RunPlan::Kind::List && sim::isStationScenario(o.simulate.value_or(""));
    if (o.simulate && !o.station && !listedStation && !knownScenario(*o.simulate))
        return refuse(unknownScenarioText(*o.simulate), m_plan->kind() == RunPlan::Kind::Update);
    if (m_plan->kind() != RunPlan::Kind::List) {
        const bool station = m_plan->kind() == RunPlan::Kind::Station;
        const Use use = console() ? (station ? kConsoleStation : kConsoleOne) : (station ? kWindowStation : kWindowOne);
        // The console program does not run without a value given (a port, a speed, a wait): that is
        // a setting the user meant; the window keeps going, and a flag without effect is only said.
        std::vector<std::string> refused;
        for (const OptionNote& n : ignoredOptionNotes(o, use)) {
            if (console() && optionTakesValue(n.option))
                refused.push_back(said(n.text + "; leave it out to go on without it"));
            else
                note(n.text);
        }
        if (!refused.empty())
            return refuse(std::move(refused));
    }
    return std::nullopt;
}

// The form's own arguments. The window keeps the form's rules (each problem a box, then on with the
// rest); the console program and every station do not go on with another file than the one named.
std::optional<StartEnd> Planner::readArguments()
{
    const std::vector<std::string>& rest = options().rest;
    // The console program goes on only with what it understood: a misspelt switch or a stray word
    // may be a setting meant (a port, a baud rate) that it would otherwise run without.
    if (console()) {
        std::vector<std::string> lines;
        for (const RefusedArgument& refused : refusedArguments(rest))
            lines.push_back(said(shown(refused.arg) + ": " + refused.why));
        if (!lines.empty())
            return refuse(std::move(lines));
    }
    if (m_plan->kind() == RunPlan::Kind::List) {
        for (const std::string& a : rest)
            note("--list names no file: " + shown(a) + " ignored");
        return std::nullopt;
    }
    m_plan->form = readFormArguments(rest);
    const FormArguments& form = m_plan->form;
    if (!console() && m_plan->kind() == RunPlan::Kind::Update)
        return std::nullopt;
    std::vector<std::string> lines;
    for (const NamedFileProblem& p : form.problems)
        lines.push_back(p.headline());
    if (form.fields.HexFileName.empty()) {
        lines.push_back(said("a firmware file (.hex) is required"));
        return refuse(std::move(lines), true);
    }
    if (!form.problems.empty()) {
        lines.push_back(said("not going on with another file than the one named; the machine was not touched"));
        return refuse(std::move(lines));
    }
    if (console() && form.understood && form.fields.BootMode7)
        m_plan->notes.push_back("Boot mode \"7\": the machine is expected to wait in its loader; no reset");
    return std::nullopt;
}

// Unusable files are refused now rather than after the machine was found and reset.
std::optional<StartEnd> Planner::checkInputs()
{
    const WorkingFields& fields = m_plan->form.fields;
    // The window checks a named file when the machine is found, and a chosen one when it is chosen.
    if (m_plan->kind() == RunPlan::Kind::List || fields.HexFileName.empty() ||
        (!console() && m_plan->kind() == RunPlan::Kind::Update))
        return std::nullopt;
    UpdateInputs inputs;
    if (const StepResult refused =
            checkUpdateInputs(fields.HexFileName, fields.BinFileName, builtInSupportImage(), inputs)) {
        if (refused->isError())
            return refuse(std::vector<std::string>{"error: " + refused->text()});
        // "Unable to open Hex file", then which file and the system's reason.
        return refuse(std::vector<std::string>{refused->text(), refused->detail});
    }
    m_plan->logInputs = logInputs(fields, inputs);
    m_plan->inputs = std::move(inputs);
    return std::nullopt;
}

// --log: a file this run can append to, and none of the files it sends, under any name.
std::optional<StartEnd> Planner::openLog()
{
    const std::optional<std::string>& path = options().logFile;
    const bool records =
        m_plan->kind() == RunPlan::Kind::Station || (m_plan->kind() == RunPlan::Kind::Update && console());
    if (!path || !records)
        return std::nullopt;
    auto log = std::make_unique<UpdateLog>();
    std::string why;
    if (!log->open(*path, m_plan->logInputs, why))
        return refuse("cannot open the log " + *path + ": " + why);
    // Records appended to a file being sent would reach the machines.
    const WorkingFields& fields = m_plan->form.fields;
    for (const std::string& input : {fields.HexFileName, fields.BinFileName}) {
        if (!input.empty() && log->file().isSameFileAs(input))
            return refuse("the log " + *path + " is the file " + input +
                          " that is sent to the machines; name another log");
    }
    m_plan->log = std::move(log);
    return std::nullopt;
}

std::optional<StartEnd> Planner::makeBackend()
{
    if (m_plan->kind() == RunPlan::Kind::Station)
        return makePlaces();
    if (m_plan->kind() == RunPlan::Kind::List)
        return makeListBackend();
    const ProgramOptions& o = options();
    RunPlan& plan = *m_plan;
    plan.backend = makeProgramBackend(o, plan.clock(), [&plan](const std::string& t) { plan.problems.report(t); });
    if (!plan.backend.device)
        return refuse(plan.backend.problem); // the driver cannot be used (FTDI's library missing, say)
    if (plan.backend.simBus) {
        // The loader expects the support image the update will send; a window that has not read its
        // file yet tells the simulated machine again once the update has checked it.
        const std::size_t supportSize =
            plan.inputs ? plan.inputs->support.size() : stagedSupportImage(builtInSupportImage()).size();
        if (!sim::applyScenario(*o.simulate, *plan.backend.simBus, supportSize))
            return refuse(unknownScenarioText(*o.simulate), true);
    }
    return std::nullopt;
}

std::optional<StartEnd> Planner::makePlaces()
{
    const ProgramOptions& o = options();
    RunPlan& plan = *m_plan;
    if (o.count && !o.simulate && !o.ports.empty()) {
        // Names that are one port count once: a count meant for as many machines as names would wait
        // for ever for the machines that are not there.
        std::set<std::string> distinct;
        for (const std::string& p : o.ports) {
            std::error_code ec;
            const std::string target = std::filesystem::weakly_canonical(p, ec).string();
            distinct.insert(ec ? p : target);
        }
        if (distinct.size() < o.ports.size() && std::size_t(*o.count) > distinct.size())
            return refuse("--count " + std::to_string(*o.count) + " is more than the " +
                          std::to_string(distinct.size()) +
                          " different ports named with --port (some are one port by two names)");
    }

    plan.places = makeProgramPlaces(o, plan.clock(), plan.inputs->support.size(),
                                    [&plan](const std::string& t) { plan.problems.report(t); });
    if (!plan.places.places)
        return refuse(plan.places.problem);
    // The console's simulated station ends once the machines it lists are done, as a real one would
    // with --count, so that the script that started it goes on; a window stays until it is closed.
    plan.count = o.count ? o.count : console() ? plan.places.simulatedUpdates : std::nullopt;
    return std::nullopt;
}

// --list: a simulated set-up as it stands once its machines are plugged in, or the driver's converters.
std::optional<StartEnd> Planner::makeListBackend()
{
    const ProgramOptions& o = options();
    RunPlan& plan = *m_plan;
    if (o.simulate) {
        // Nobody waits for a simulated machine that is not there: the list is taken in virtual time,
        // once the machines are plugged in (2 s, then 1.5 s apart at a station's sockets).
        auto virtualClock = std::make_unique<VirtualClock>();
        VirtualClock& clock = *virtualClock;
        plan.m_clock = virtualClock.get();
        plan.m_ownClock = std::move(virtualClock);
        if (sim::isStationScenario(*o.simulate)) {
            auto station = std::make_unique<sim::SimStation>(clock);
            std::string problem;
            if (!sim::applyStationScenario(*o.simulate, *station, 0, problem))
                return refuse(problem);
            clock.advance(3s + 1500ms * std::int64_t(station->placeCount() > 0 ? station->placeCount() - 1 : 0));
            plan.places.places = std::move(station);
            return std::nullopt;
        }
        auto bus = std::make_unique<sim::SimBus>(clock);
        sim::applyScenario(*o.simulate, *bus, 0); // the name is known (checkOptions)
        clock.advance(3s);
        plan.backend.simBus = bus.get();
        plan.backend.device = std::move(bus);
        return std::nullopt;
    }
    RealBackend made = makeRealBackend(o, plan.clock(), {});
    if (!made.backend)
        return refuse(made.problem);
    plan.backend.device = std::move(made.backend);
    plan.backend.openProblem = std::move(made.openProblem);
    return std::nullopt;
}

Start planRun(Program program, ProgramOptions options, Clock* clock)
{
    return Planner(program, std::move(options), clock).run();
}

Start planRun(Program program, const std::vector<std::string>& args, Clock* clock)
{
    return planRun(
        program, parseProgramOptions(args, program == Program::Console ? ShortForms::Console : ShortForms::No), clock);
}

ProgramOptions stationOptionsFromWindow(const ProgramOptions& window, const WorkingFields& fields,
                                        const std::string& firmwareFile)
{
    ProgramOptions station;
    static_cast<DriverChoice&>(station) = window;
    station.simulate = window.simulate;
    station.simSpeed = window.simSpeed;
    station.logFile = window.logFile;
    station.station = true;
    if (fields.BootMode7)
        station.rest.push_back("-b");
    if (!fields.BinFileName.empty())
        station.rest.push_back(fields.BinFileName);
    station.rest.push_back(firmwareFile);
    return station;
}

} // namespace nqv
