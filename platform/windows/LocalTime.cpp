/*
 * Fills local calendar fields for a time; false when localtime_s fails.
 */
#include "platform/LocalTime.h"

namespace nqv::platform {

bool localTime(std::time_t t, std::tm& out) { return ::localtime_s(&out, &t) == 0; }

} // namespace nqv::platform
