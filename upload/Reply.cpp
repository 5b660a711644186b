#include "upload/Reply.h"

#include <algorithm>

namespace nqv {

ReplyStatus waitForBytes(UploadContext& ctx, std::uint32_t n, Duration timeout)
{
    bool lost = false;
    const bool there = ctx.waiter.waitUntil(timeout, [&] {
        lost = ctx.device.getQueueStatus() != FT_OK;
        return lost || ctx.device.RxQueueCount >= n;
    });
    if (lost)
        return ReplyStatus::Lost;
    return there ? ReplyStatus::Complete : ReplyStatus::Short;
}

ReplyStatus readReply(UploadContext& ctx, std::uint32_t n, Duration timeout, std::string& bytes)
{
    bytes.clear();
    if (waitForBytes(ctx, n, timeout) == ReplyStatus::Lost)
        return ReplyStatus::Lost;
    std::uint32_t got = 0;
    if (ctx.device.read(std::min(n, ctx.device.RxQueueCount), got) != FT_OK)
        return ReplyStatus::Lost;
    bytes.assign(ctx.device.RxBuffer.begin(), ctx.device.RxBuffer.begin() + got);
    return got == n ? ReplyStatus::Complete : ReplyStatus::Short;
}

} // namespace nqv
