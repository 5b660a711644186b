#include "drivers/Driver.h"

#include "drivers/TtyChoice.h"

namespace nqv {

const char* driverName(Driver driver) { return driver == Driver::D2xx ? "d2xx" : "tty"; }

std::optional<Driver> driverNamed(std::string_view name)
{
    for (const Driver d : {Driver::Tty, Driver::D2xx})
        if (name == driverName(d))
            return d;
    return std::nullopt;
}

Driver defaultDriver()
{
    // Set by the build; the build checks that it is one of the names.
    static const Driver d = driverNamed(NQV_DEFAULT_DRIVER_NAME).value_or(Driver::Tty);
    return d;
}

bool driverAvailable(Driver driver) { return driver == Driver::D2xx || haveTtyBackend(); }

} // namespace nqv
