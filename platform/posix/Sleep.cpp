/*
 * Blocks the calling thread for d through std::this_thread::sleep_for.
 */
#include "platform/Sleep.h"

#include <thread>

namespace nqv::platform {

void sleepFor(std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }

} // namespace nqv::platform
