#pragma once
// How a real machine is reached, as the programs' options name it: the Linux kernel's ftdi_sio tty,
// or FTDI's D2XX driver library, with the ports a tty driver is told to use.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nqv {

enum class Driver { Tty, D2xx };

// "tty" or "d2xx".
const char* driverName(Driver driver);
// The driver of that name; none for a name that is neither.
std::optional<Driver> driverNamed(std::string_view name);
// The driver used when --driver is not given, a choice of the build (D2XX on Windows).
Driver defaultDriver();
// Whether this build has the driver: Windows has FTDI's D2XX driver only.
bool driverAvailable(Driver driver);

// The driver and the ports chosen on the command line.
struct DriverChoice {
    Driver driver = defaultDriver();  // "--driver=tty|d2xx"
    std::optional<std::string> port;  // "--port PATH" or "--port=PATH" (the last one given)
    std::vector<std::string> ports{}; // every --port, in order (a station's places)
};

} // namespace nqv
