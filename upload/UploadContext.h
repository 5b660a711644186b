#pragma once
// What every step of the update works with.
#include "link/DeviceInterface.h"
#include "link/Display.h"
#include "link/LinkControl.h"
#include "link/Wait.h"
#include "link/WorkingFields.h"
#include "upload/Failure.h"

#include <functional>

namespace nqv {

struct UploadContext {
    DeviceInterface& device;
    LinkControl& link;
    Display& display;
    Waiter waiter;
    WorkingFields& fields;
    // The operator's request to stop (the console program's Ctrl-C), asked where the update can stop
    // cleanly: between the steps, between two pieces of a transfer, in the wait for the verdict.
    std::function<bool()> interrupted;

    bool stopRequested() const { return interrupted && interrupted(); }

    // Ends a step with `failure`; one that carries an error code leaves it in ErrorCode as well.
    StepResult fail(Failure failure)
    {
        if (failure.hasErrorCode())
            fields.ErrorCode = failure.errorCode;
        return failure;
    }
};

} // namespace nqv
