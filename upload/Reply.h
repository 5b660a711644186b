#pragma once
// Reading the machine's answers: wait until the bytes are there, then take them.
#include "upload/UploadContext.h"

#include <string>

namespace nqv {

// Waits up to `timeout` until at least n bytes are waiting. LinkLost when a device call fails,
// `whenShort` when fewer came. `stoppable`: a request to stop ends the wait with InterruptedVerdict.
StepResult waitForBytes(UploadContext& ctx, std::uint32_t n, Duration timeout, Failure whenShort,
                        bool stoppable = false);

// Waits as waitForBytes, then reads what came (at most n) into `bytes`. When fewer than n came: a
// failure of kind `whenShort` with those bytes as its detail.
StepResult readReply(UploadContext& ctx, std::uint32_t n, Duration timeout, std::string& bytes,
                     Failure::Kind whenShort);

} // namespace nqv
