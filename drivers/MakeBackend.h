#pragma once
// The driver that reaches a real machine, as the command line chose it: one place for both programs.
#include "link/Clock.h"
#include "link/DeviceBackend.h"
#include "link/PlaceBackend.h"
#include "drivers/Driver.h"

#include <functional>
#include <memory>
#include <string>

namespace nqv {

struct RealBackend {
    std::unique_ptr<DeviceBackend> backend; // nullptr when none could be made; `problem` says why
    std::string problem;
    // Why the machine, once found, could not be opened; may be empty.
    std::function<std::string()> openProblem;
};

using ProblemReport = std::function<void(const std::string& text)>;

// Makes the backend of --driver (and --port). `report` hears what a backend notices while it runs,
// once per problem, such as a tty the user may not open.
RealBackend makeRealBackend(const DriverChoice& options, Clock& clock, const ProblemReport& report);

struct RealPlaces {
    std::unique_ptr<PlaceSource> source; // nullptr when the driver cannot tell places apart; `problem` says why
    std::string problem;
};

// The machines of a station through the driver of --driver: each place a converter's socket (a tty's
// USB path, or FTDI's location id), or only the places of --port.
RealPlaces makeRealPlaceSource(const DriverChoice& options, Clock& clock, const ProblemReport& report);

// The machines of a station through FTDI's library: each place a converter's location id, shown
// with its sysfs folder on Linux; a converter held by another program is reported to `report` and
// not opened until it is free.
RealPlaces makeD2xxPlaceSource(Clock& clock, const ProblemReport& report);

// The lines of --help for --driver and --port, aligned as the option lists of both programs.
std::string driverOptionsHelp();

} // namespace nqv
