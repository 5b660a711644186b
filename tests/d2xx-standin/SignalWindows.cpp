/*
 * On Windows the notification parameter is an event handle, which SetEvent signals; the event
 * thread stays unnamed.
 */
#include "tests/d2xx-standin/Signal.h"

#include <windows.h>

namespace nqv::d2xx {

void signalRxEvent(void* param) { ::SetEvent(static_cast<HANDLE>(param)); }

void nameEventThread() {}

} // namespace nqv::d2xx
