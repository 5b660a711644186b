/*
 * Keeps one table row per driver, built on first use, and looks rows up by enum value or by the
 * name given to --driver. The tty row is marked available only where haveTtyBackend() says the
 * build has it, while the d2xx row is always available. The tty row has no stationPlace, so its
 * ports are checked only when its places are made. The default driver is found by looking up a
 * name set by the build.
 */
#include "drivers/Driver.h"

#include "drivers/D2xxChoice.h"
#include "drivers/TtyChoice.h"

#include <algorithm>

namespace nqv {

namespace {

std::vector<DriverSpec> makeTable()
{
    const bool tty = haveTtyBackend();
    return {
        {Driver::Tty, "tty", "the Linux kernel's ftdi_sio driver (/dev/ttyUSB*)", tty,
         "does not exist on Windows: the machine is reached through FTDI's D2XX driver only (--driver=d2xx, the "
         "default)",
         "the serial device of the converter, instead of searching for it", "", nullptr, makeTtyBackend,
         makeTtyPlaceSource},
        {Driver::D2xx, "d2xx", d2xxReaches(), true, "", "in a station: a converter's location id (0x142)",
         tty ? "--port applies to --driver=tty only; with d2xx the machine is found by its serial number"
             : "--port does not apply on Windows: FTDI's D2XX driver finds the machine by its serial number",
         d2xxStationPlace, makeD2xxBackend, makeD2xxPlaceSource},
    };
}

} // namespace

const std::vector<DriverSpec>& driverTable()
{
    // A function-local static: the table is built once, on the first call, and the language makes
    // that first build thread-safe, so haveTtyBackend() is asked only once.
    static const std::vector<DriverSpec> table = makeTable();
    return table;
}

const DriverSpec& driverSpec(Driver driver)
{
    const auto& table = driverTable();
    // The result of find_if is used without a check. This holds because the table has a row for
    // both Driver values, Tty and D2xx.
    return *std::find_if(table.begin(), table.end(), [driver](const DriverSpec& d) { return d.driver == driver; });
}

const DriverSpec* driverNamed(std::string_view name)
{
    const auto& table = driverTable();
    const auto it = std::find_if(table.begin(), table.end(), [name](const DriverSpec& d) { return name == d.name; });
    return it == table.end() ? nullptr : &*it;
}

Driver defaultDriver()
{
    // Set by the build; the build checks that it is one of the names.
    static const Driver d = [] {
        const DriverSpec* named = driverNamed(NQV_DEFAULT_DRIVER_NAME);
        // If the build's name matches no row, Tty is used.
        return named ? named->driver : Driver::Tty;
    }();
    return d;
}

} // namespace nqv
