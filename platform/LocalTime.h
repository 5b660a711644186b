#pragma once
// The calendar date and time of a moment in the local time zone (TZ where the system honours it).
#include <ctime>

namespace nqv::platform {

bool localTime(std::time_t t, std::tm& out);

} // namespace nqv::platform
