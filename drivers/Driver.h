#pragma once
// How a real machine is reached, one row a driver: the Linux kernel's ftdi_sio tty, or FTDI's D2XX
// driver library. The --driver names, --help's words, the errors of a driver that cannot be used and
// how each makes its backend, its places and a station's --port all come from the table.
#include "link/Clock.h"
#include "link/DeviceBackend.h"
#include "link/PlaceBackend.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nqv {

enum class Driver { Tty, D2xx };

// The driver used when --driver is not given, a choice of the build (D2XX on Windows).
Driver defaultDriver();

// The driver and the ports chosen on the command line.
struct DriverChoice {
    Driver driver = defaultDriver();  // "--driver=tty|d2xx"
    std::optional<std::string> port;  // "--port PATH" or "--port=PATH" (the last one given)
    std::vector<std::string> ports{}; // every --port, in order (a station's places)
};

using ProblemReport = std::function<void(const std::string& text)>;

struct RealBackend {
    std::unique_ptr<DeviceBackend> backend; // nullptr when none could be made; `problem` says why
    std::string problem;
    // Why the machine, once found, could not be opened; may be empty.
    std::function<std::string()> openProblem;
};

struct RealPlaces {
    std::unique_ptr<PlaceSource> source; // nullptr when none could be made; `problem` says why
    std::string problem;
};

struct DriverSpec {
    Driver driver;
    const char* name;      // as --driver names it: "tty"
    std::string reaches;   // what it reaches the converter through, for --help
    bool available;        // this build has it (Windows has FTDI's driver only)
    std::string missing;   // where it is not: why, and what to use instead
    std::string portHelp;  // what --port names with it
    std::string noOnePort; // with it the one-machine program takes no --port: why ("" when it does)
    // A station's --port in the form its places are known by; nothing, with `why`, when it names
    // none. Null: the ports are checked as the places are made.
    std::optional<std::string> (*stationPlace)(const std::string& port, std::string& why);
    // `report` hears what the backend notices while it runs, once per problem.
    RealBackend (*makeBackend)(const DriverChoice& choice, Clock& clock, const ProblemReport& report);
    // A station's machines: each place a converter's socket, or only the places of --port.
    RealPlaces (*makePlaces)(const DriverChoice& choice, Clock& clock, const ProblemReport& report);
};

const std::vector<DriverSpec>& driverTable();
const DriverSpec& driverSpec(Driver driver);
// The row of that name; none for a name that is none.
const DriverSpec* driverNamed(std::string_view name);
// "tty" or "d2xx".
inline const char* driverName(Driver driver) { return driverSpec(driver).name; }
inline bool driverAvailable(Driver driver) { return driverSpec(driver).available; }

// The backend of one machine, and a station's places, through the driver chosen.
inline RealBackend makeRealBackend(const DriverChoice& choice, Clock& clock, const ProblemReport& report)
{
    return driverSpec(choice.driver).makeBackend(choice, clock, report);
}
inline RealPlaces makeRealPlaceSource(const DriverChoice& choice, Clock& clock, const ProblemReport& report)
{
    return driverSpec(choice.driver).makePlaces(choice, clock, report);
}

} // namespace nqv
