#pragma once
// What every step of the update works with.
#include "link/DeviceInterface.h"
#include "link/Display.h"
#include "link/LinkControl.h"
#include "link/Wait.h"
#include "link/WorkingFields.h"
#include "upload/ErrorTexts.h"

namespace nqv {

struct UploadContext {
    DeviceInterface& device;
    LinkControl& link;
    Display& display;
    Waiter waiter;
    WorkingFields& fields;
    Failure failure; // set by the step that failed

    bool fail(FailureKind kind, std::string detail = {})
    {
        failure = {kind, std::move(detail)};
        return false;
    }
    bool failWithCode(std::int32_t code)
    {
        fields.ErrorCode = code;
        return fail(FailureKind::ErrorCode);
    }
};

} // namespace nqv
