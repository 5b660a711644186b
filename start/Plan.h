#pragma once
// A run, built once for every program: the options and arguments turned either into a checked plan
// (what to do, the checked inputs, the backend or the places, the clock, the log and --json, the
// count) or into the end of the start (--help, --version, or a refusal with its words and status).
// The console program, its station, both windows, --list and the window's Options > Station... all
// start from here, so that a check made here holds for every one of them; nothing else parses the
// arguments, checks the inputs or chooses a backend.
#include "events/Outcome.h"
#include "link/Clock.h"
#include "link/WorkingFields.h"
#include "outputs/UpdateLog.h"
#include "start/CommandLine.h"
#include "start/Options.h"
#include "start/Start.h"
#include "upload/UpdateInputs.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nqv {

enum class Program { Console, Window };
// "nqv-upload", "nqv-uploader": how each names itself in what it says.
const char* programName(Program program);

// The start ends without a run: --help and --version (status 0), or a refusal (status 2).
struct StartEnd {
    int status = kAccepted;
    std::string out;                   // for standard output
    std::vector<std::string> problems; // lines for standard error; a window shows them in a box too
};

// What a backend notices while it runs (a tty the user may not open), from any update's thread:
// handed to the program's sink once it has one, kept until then or until taken.
class ProblemRelay {
public:
    void setSink(ProblemReport sink);
    void report(const std::string& text);
    std::vector<std::string> take();

private:
    std::mutex m_mutex;
    ProblemReport m_sink;
    std::vector<std::string> m_waiting;
};

class RunPlan {
public:
    enum class Kind { Update, Station, List };

    RunPlan(Program program, ProgramOptions options, Clock* clock);
    ~RunPlan();
    RunPlan(const RunPlan&) = delete;
    RunPlan& operator=(const RunPlan&) = delete;

    Program program() const { return m_program; }
    const char* name() const { return programName(m_program); }
    Kind kind() const { return m_kind; }
    const ProgramOptions& options() const { return m_options; }
    Clock& clock() { return *m_clock; }

    // The form's own arguments as read (BootMode7, BinFileName, HexFileName) and what reading them
    // said; a window shows that in its boxes as the form starts, as the form always has.
    FormArguments form;
    // Checked before any machine is touched; none in a window that asks for its file.
    std::optional<UpdateInputs> inputs;
    // The inputs as the records and the station's files line name them.
    LogInputs logInputs;
    // --log, open and checked: not an input, writable. None without --log.
    std::unique_ptr<UpdateLog> log;
    // A station ends after so many finished updates (--count, or in the console a simulated
    // station's machines).
    std::optional<int> count;
    // Lines for standard error before the run: options without effect here, arguments taken
    // without effect, boot mode 7.
    std::vector<std::string> notes;
    // Update and List: the one machine's backend (the simulated bus with its scenario, or the driver).
    ProgramBackend backend;
    // Station, and List of a simulated station: its places.
    ProgramPlaces places;
    // What the backend or the places notice while they run.
    ProblemRelay problems;

private:
    friend class Planner;
    Program m_program;
    Kind m_kind = Kind::Update;
    ProgramOptions m_options;
    std::unique_ptr<Clock> m_ownClock;
    Clock* m_clock;
};

// Either a plan or the end of the start.
struct Start {
    std::unique_ptr<RunPlan> plan;
    StartEnd end; // when there is no plan
};

// `clock`: the clock the run goes by (a test's); none: a real one at the pace of --sim-speed.
Start planRun(Program program, const std::vector<std::string>& args, Clock* clock = nullptr);
Start planRun(Program program, ProgramOptions options, Clock* clock = nullptr);

// Options > Station...: a station over the window's own options (its driver and --port, its
// --simulate and --sim-speed, its --log), the switches its form holds (boot mode 7, a support image
// named on its command line) and the firmware file chosen in its dialog.
ProgramOptions stationOptionsFromWindow(const ProgramOptions& window, const WorkingFields& fields,
                                        const std::string& firmwareFile);

} // namespace nqv
