#pragma once
// What FT_SetEventNotification signals when bytes come: a Win32 event on Windows, a condition
// variable with its mutex elsewhere. The one place that knows which: RxEventPosix.cpp or
// RxEventWindows.cpp.
#include "link/Clock.h"

#include <memory>

namespace nqv::d2xx {

class RxEvent {
public:
    // nullptr when the system cannot make one; the caller then polls.
    static std::unique_ptr<RxEvent> make();
    virtual ~RxEvent() = default;

    // What FT_SetEventNotification takes as its parameter; stays valid while this lives.
    virtual void* libraryParameter() = 0;
    // Returns once the library has signalled or `timeout` (real time) has passed. A signal given
    // while nobody waited may be lost (the condition variable keeps none), so callers bound the
    // wait and look at the queue again.
    virtual void wait(Duration timeout) = 0;
};

} // namespace nqv::d2xx
