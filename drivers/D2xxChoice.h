#pragma once
// FTDI's D2XX driver library as a driver: the library loaded once, with the hint where it is missing,
// and a converter's location id as a station's place.
#include "drivers/Driver.h"

namespace nqv {

std::string d2xxReaches();
RealBackend makeD2xxBackend(const DriverChoice& choice, Clock& clock, const ProblemReport& report);
// Each place a converter's location id, shown with its sysfs folder on Linux; a converter held by
// another program is reported to `report` and not opened until it is free. Only the locations of
// --port where they are given.
RealPlaces makeD2xxPlaceSource(const DriverChoice& choice, Clock& clock, const ProblemReport& report);
// "0x142" for a location id as a person may type it.
std::optional<std::string> d2xxStationPlace(const std::string& port, std::string& why);

} // namespace nqv
