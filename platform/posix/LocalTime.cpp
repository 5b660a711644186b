/*
 * Converts with localtime_r into the caller's tm, not a shared buffer.
 */
#include "platform/LocalTime.h"

namespace nqv::platform {

bool localTime(std::time_t t, std::tm& out) { return ::localtime_r(&t, &out) != nullptr; }

} // namespace nqv::platform
