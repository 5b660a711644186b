#pragma once
// The programs' own "--" options, as one table: each option's name, its short forms in the console
// program, whether it takes a value, what it sets and its line of --help. The parser, both programs'
// --help and the check of the manual pages and the completion all read the table. The form's own
// arguments (the boot switch, the two files) are not options: what the table leaves goes to
// ParseCommandLine.
#include "drivers/Driver.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nqv {

struct ProgramOptions : DriverChoice {
    std::optional<std::string> simulate; // "--simulate" alone gives ""
    double simSpeed = 1.0;               // "--sim-speed=FACTOR"
    bool station = false;                // "--station" (console program): every attached machine
    std::optional<int> count;            // "--count N" (station): end after N finished updates
    bool json = false;                   // "--json" (console program): events as JSON Lines on stdout
    std::optional<std::string> logFile;  // "--log FILE" (station): a record per finished update
    int waitSeconds = 30;                // "--wait SECONDS" (console program)
    bool trace = false;                  // "--trace" (console program)
    bool list = false;                   // "--list" (console program): the attached converters
    bool quiet = false;                  // "--quiet" (console program): no progress bar
    bool verbose = false;                // "--verbose" (console program): how long each step took
    bool help = false;
    bool version = false;
    std::vector<std::string> errors; // unknown "--" options and bad values, one text each
    std::vector<std::string> rest;   // everything else, in order, for ParseCommandLine
    std::vector<std::string> given;  // the options given, by name, in order
};

// The range of --sim-speed: slower makes every wait last for hours; faster leaves the program too
// little real time for its own work within the 5 s echo time-out (from about 5,000 on a slow build,
// such as one with the sanitizers, bytes are taken for lost and the update fails).
inline constexpr double kSlowestSimSpeed = 0.01;
inline constexpr double kFastestSimSpeed = 1000;

// Where an option applies: the console program for one machine or as a station, the window for one
// machine or as a station.
enum Use : unsigned {
    kConsoleOne = 1,
    kConsoleStation = 2,
    kWindowOne = 4,
    kWindowStation = 8,
    kConsole = kConsoleOne | kConsoleStation,
    kStations = kConsoleStation | kWindowStation,
    kEverywhere = kConsole | kWindowOne | kWindowStation,
};

// The sections of --help, in their order.
enum class Section { Machine, Station, Simulation, About };

struct Option {
    enum Value {
        None,     // "--trace"
        Required, // "--wait 5" or "--wait=5"
        Inline,   // optional, and only after "=": a following argument is a file name
    };
    const char* name;  // "--wait"
    Value value;       //
    const char* shown; // the option as --help shows it: "--wait SECONDS"
    // What the option sets; a bad value adds its text to o.errors instead.
    void (*set)(ProgramOptions& o, const std::string& value);
    std::string help; // its text in --help; lines after the first are indented under it
    unsigned appliesTo;
    Section section;
    // What a start-up note says where it is given but does not apply; none: "has no effect ...".
    const char* elsewhere = nullptr;
    // The console program's short forms, as the tools of the field spell them ("-p -P"): each one a
    // dash and one letter, given alone, its value (if any) the next argument. The window keeps the
    // form's rule for every single-dash argument (a switch, only -b doing something).
    const char* shortForms = nullptr;
};

// Every option, in the order the console program's --help lists them by section.
const std::vector<Option>& optionTable();

enum class ShortForms { No, Console };
// --help fits a terminal of 80 columns.
inline constexpr std::size_t kHelpWidth = 80;
ProgramOptions parseProgramOptions(const std::vector<std::string>& args, ShortForms shortForms = ShortForms::No);

// Whether the option of that name is given a value ("--port PATH", "--simulate[=SCENARIO]").
bool optionTakesValue(std::string_view name);

// The option of a short form ("-p"), none for another word.
const Option* optionWithShortForm(std::string_view form);

// The option meant by an unknown name ("--prot", "-port", "-w"): a long option one slip away or
// spelt with one dash, one it begins, or the one option whose name begins with a single letter
// given; empty when none is near.
std::string nearestOption(const std::string& unknown);

// An entry of --help: "  TERM  text", the text from `column` on, wrapped to end within kHelpWidth;
// a line of its own in `text` that is indented keeps its indent.
std::string helpEntry(const std::string& term, std::string_view text, std::size_t column);

// The lines of --help for the options named, each "  shown   help" (with its short forms first when
// `shortForms`), the help wrapped to end within 80 columns, in that order.
std::string optionHelp(const std::vector<std::string>& names, ShortForms shortForms = ShortForms::No);

// The options of `section` that apply to one of `uses`, in the table's order.
std::vector<std::string> optionsOf(Section section, unsigned uses);

// What is said of an option given without effect: its name and the words.
struct OptionNote {
    std::string option; // "--trace"
    std::string text;   // "--trace has no effect with --station"
};

// A note for each option given that does not apply to `use` ("--trace has no effect with --station").
std::vector<OptionNote> notApplyingNotes(const ProgramOptions& options, Use use);

} // namespace nqv
