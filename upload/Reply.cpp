/*
 * Waits for and takes the machine's answers. waitForBytes polls the device queue through the
 * context's waiter, and readReply builds on it to copy up to n received bytes into a string. Both
 * report through StepResult, and a failed device call always becomes LinkLost.
 */
#include "upload/Reply.h"

#include <algorithm>

namespace nqv {

StepResult waitForBytes(UploadContext& ctx, std::uint32_t n, Duration timeout, Failure whenShort, bool stoppable)
{
    bool lost = false;
    bool stopped = false;
    // The predicate ends the wait early: it returns true once n bytes are queued. A failed status
    // query, or a stop request when allowed, also ends it, and the flags tell these apart.
    const bool there = ctx.waiter.waitForBytes(ctx.device, n, timeout, [&] {
        lost = ctx.device.getQueueStatus() != FT_OK;
        if (!lost && ctx.device.RxQueueCount >= n)
            return true;
        stopped = stoppable && ctx.stopRequested();
        return lost || stopped;
    });
    if (lost)
        return Failure{Failure::LinkLost};
    if (stopped)
        return Failure{Failure::InterruptedVerdict};
    if (!there)
        return whenShort;
    return kStepDone;
}

StepResult readReply(UploadContext& ctx, std::uint32_t n, Duration timeout, std::string& bytes, Failure::Kind whenShort)
{
    bytes.clear();
    const StepResult waited = waitForBytes(ctx, n, timeout, Failure{whenShort});
    // A timeout alone is not returned, so whatever did arrive is still read and the short failure
    // carries those bytes as its detail.
    if (waited && waited->kind == Failure::LinkLost)
        return waited;
    std::uint32_t got = 0;
    // Asks only for what is queued. For example, with n 4 and 2 queued, it reads 2 and fails with
    // those 2.
    if (ctx.device.read(std::min(n, ctx.device.RxQueueCount), got) != FT_OK)
        return Failure{Failure::LinkLost};
    bytes.assign(ctx.device.RxBuffer.begin(), ctx.device.RxBuffer.begin() + got);
    if (got < n)
        return Failure{whenShort, bytes};
    return kStepDone;
}

} // namespace nqv
