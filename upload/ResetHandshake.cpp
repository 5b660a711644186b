#include "upload/ResetHandshake.h"

#include "link/Machine.h"
#include "upload/Reply.h"

#include <cstring>

namespace nqv {

namespace {

bool send(DeviceInterface& dev, const char* text)
{
    const auto n = static_cast<std::uint32_t>(std::strlen(text));
    std::memcpy(dev.TxBuffer.data(), text, n);
    std::uint32_t written = 0;
    dev.write(n, written);
    return written == n;
}

} // namespace

void WaitSeconds(UploadContext& ctx, double seconds) { ctx.waiter.waitFor(fromSeconds(seconds)); }

StepResult ResetMachine(UploadContext& ctx)
{
    // However the handshake fails, the operator learns the same: the machine did not take the reset.
    const Failure failed{Failure::ResetFailed};
    DeviceInterface& dev = ctx.device;
    dev.resetDevice();
    ctx.link.ConfigurePort(kFirmwareBaud);
    if (dev.getQueueStatus() != FT_OK)
        return failed;
    ctx.fields.LinkState = lsResetting;

    if (!send(dev, "S$"))
        return failed;

    // The whole 4-byte answer must be there within the second after the probe went out; a short
    // answer fails instead of being judged on stale buffer contents.
    if (waitForBytes(ctx, 4, kProbeAnswerTime, failed))
        return failed;
    std::uint32_t got = 0;
    if (dev.read(4, got) != FT_OK || got < 4)
        return failed;
    if (dev.RxBuffer[0] != 'S' || dev.RxBuffer[3] != 0x0D)
        return failed;

    if (!send(dev, "RESET1$"))
        return failed;
    WaitSeconds(ctx, kLoaderStartSeconds);
    return kStepDone;
}

} // namespace nqv
