#pragma once
// The command line of both programs: first the program's own "--" options, then the arguments that
// name the firmware and support image files and switch boot mode 7.
#include "link/WorkingFields.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nqv {

// How a real machine is reached: the Linux kernel's ftdi_sio tty, or FTDI's D2XX driver library.
enum class Driver { Tty, D2xx };

// "tty" or "d2xx".
const char* driverName(Driver driver);
// The driver used when --driver is not given, a choice of the build (D2XX on Windows).
Driver defaultDriver();
// Whether this build has the driver: Windows has FTDI's D2XX driver only.
bool driverAvailable(Driver driver);

// The programs' own long options; they never reach ParseCommandLine.
struct ProgramOptions {
    std::optional<std::string> simulate; // "--simulate" alone gives ""
    Driver driver = defaultDriver();     // "--driver=tty|d2xx"
    double simSpeed = 1.0;               // "--sim-speed=FACTOR"
    std::optional<std::string> port;     // "--port PATH" or "--port=PATH" (the last one given)
    std::vector<std::string> ports;      // every --port, in order (a station's places)
    bool station = false;                // "--station" (console program): every attached machine
    std::optional<int> count;            // "--count N" (station): end after N finished updates
    bool json = false;                   // "--json" (console program): events as JSON Lines on stdout
    std::optional<std::string> logFile;  // "--log FILE" (station): a record per finished update
    int waitSeconds = 30;                // "--wait SECONDS" (console program)
    bool trace = false;                  // "--trace" (console program)
    bool help = false;
    bool version = false;
    std::vector<std::string> errors; // unknown "--" options and bad values, one text each
    std::vector<std::string> rest;   // everything else, in order, for ParseCommandLine
};

// The range of --sim-speed: slower makes every wait last for hours; faster leaves the program too
// little real time for its own work within the 5 s echo time-out (from about 5,000 on a slow build,
// such as one with the sanitizers, bytes are taken for lost and the update fails).
inline constexpr double kSlowestSimSpeed = 0.01;
inline constexpr double kFastestSimSpeed = 1000;

ProgramOptions parseProgramOptions(const std::vector<std::string>& args);

// A file named on the command line that is not used as it was named.
struct NamedFileProblem {
    enum Kind {
        HexMissing, // a ".hex" argument that names no file (or a folder)
        BinMissing, // the same for ".bin"
        BinTooOld,  // a ".bin" file older than the age limit
    };
    Kind kind;
    std::string file; // the argument as written

    // The message of both programs: the system's own text with the file's name (made safe to
    // show) after its first line.
    std::string text() const;
    // Only that first line and the name, without what the window does next ("and will be ignored").
    std::string headline() const;
};

// Reads the switches and file names into BootMode7, BinFileName and HexFileName. `message` shows a
// plain message (a box in the window, a line on standard error in the console program): the text()
// of each problem, which `problems` (when given) receives as well.
// Returns whether any option was understood.
bool ParseCommandLine(const std::vector<std::string>& args, WorkingFields& fields,
                      const std::function<void(const std::string&)>& message,
                      std::vector<NamedFileProblem>* problems = nullptr);

} // namespace nqv
