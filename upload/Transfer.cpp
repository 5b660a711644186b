#include "upload/Transfer.h"

#include "upload/Reply.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace nqv {

namespace {

// Reads what is waiting of the echo, never more than its rest, onto echo[got...]; `took` says how
// many bytes came.
StepResult takeEcho(UploadContext& ctx, std::vector<std::uint8_t>& echo, std::uint32_t& got, std::uint32_t& took)
{
    DeviceInterface& dev = ctx.device;
    const auto rest = static_cast<std::uint32_t>(echo.size()) - got;
    took = 0;
    if (dev.read(std::min(dev.RxQueueCount, rest), took) != FT_OK)
        return ctx.fail(Failure{Failure::LinkLost});
    std::memcpy(echo.data() + got, dev.RxBuffer.data(), took);
    got += took;
    return kStepDone;
}

// Hands `n` bytes from UploadData[offset] to the driver. A driver that takes only part of them is a
// transfer error: the rest never reaches the machine, and in the uncompared tail of a block no
// missing echo would show it.
StepResult writePiece(UploadContext& ctx, std::size_t offset, std::uint32_t n)
{
    DeviceInterface& dev = ctx.device;
    if (n == 0)
        return kStepDone;
    std::uint32_t written = 0;
    std::memcpy(dev.TxBuffer.data(), ctx.fields.UploadData.data() + offset, n);
    if (dev.write(n, written) != FT_OK)
        return ctx.fail(Failure{Failure::LinkLost});
    if (written < n)
        return ctx.fail(Failure::transferError());
    return kStepDone;
}

// Collects the echo of the `n` bytes just written into `echo`. TransferError when bytes were waiting
// before an empty piece, or when no echo byte comes within kEchoSilence of the last read before
// `needed` of its bytes have come; the rest (the uncompared tail) may stay away. `next`, when given,
// is called once, as soon as no more than kPieceLead bytes of this echo are still to come.
StepResult collectEcho(UploadContext& ctx, std::uint32_t n, std::uint32_t needed, std::vector<std::uint8_t>& echo,
                       const std::function<StepResult()>& next)
{
    DeviceInterface& dev = ctx.device;
    bool nextOut = !next;

    // Right after the write nothing but (part of) this echo can be waiting, and, when the program
    // was held up after the write, the machine's answer behind the whole echo. Bytes the machine sent
    // before or inside the echo show in the comparison; before an empty piece any byte is one too many.
    if (dev.getQueueStatus() != FT_OK)
        return ctx.fail(Failure{Failure::LinkLost});
    if (n == 0 && dev.RxQueueCount > 0)
        return ctx.fail(Failure::transferError());

    echo.assign(n, 0);
    std::uint32_t got = 0;
    Waiter& waiter = ctx.waiter;
    // The echo may pause, but not for kEchoSilence: the silence is counted from the last byte that
    // came, however the waits below are cut.
    Duration lastByte = waiter.now();
    std::uint32_t seen = dev.RxQueueCount; // waiting as of the last look; a change is a byte that came
    auto stopped = [&] { return got < needed ? ctx.fail(Failure::transferError()) : kStepDone; };
    for (;;) {
        if (dev.RxQueueCount > 0) {
            // Only the echo is taken: what the machine sends after it is its answer to the step.
            std::uint32_t took = 0;
            if (auto failed = takeEcho(ctx, echo, got, took))
                return failed;
            // Bytes were said to be waiting, yet the read brought none within its time-out: the echo
            // has stopped as surely as when nothing is waiting (and a converter that keeps saying so
            // must not keep the transfer going for ever).
            if (took == 0)
                return stopped();
            seen = dev.RxQueueCount - took;
        }
        if (got == n)
            return kStepDone;
        if (!nextOut && n - got <= kPieceLead) {
            nextOut = true;
            if (auto failed = next())
                return failed;
        }

        // The wait ends when the whole rest of the echo is there, or, before the next piece has gone
        // out, all of it but the lead: either way the line does not stand idle. A byte that comes
        // meanwhile restarts the silence.
        const std::uint32_t want = nextOut ? n - got : n - got - kPieceLead;
        bool lost = false;
        const bool there = waiter.waitForBytes(dev, want, lastByte + kEchoSilence - waiter.now(), [&] {
            lost = dev.getQueueStatus() != FT_OK;
            if (!lost && dev.RxQueueCount != seen) {
                seen = dev.RxQueueCount;
                lastByte = waiter.now();
            }
            return lost || dev.RxQueueCount >= want;
        });
        if (lost)
            return ctx.fail(Failure{Failure::LinkLost});
        if (!there && waiter.now() - lastByte >= kEchoSilence) {
            // Silent for too long: what came before the silence is all there is.
            std::uint32_t took = 0;
            if (dev.RxQueueCount > 0) {
                if (auto failed = takeEcho(ctx, echo, got, took))
                    return failed;
            }
            return stopped();
        }
    }
}

} // namespace

ChunkPlan planChunks(std::int32_t dataSize, int chunkCount)
{
    const std::int32_t size = dataSize / chunkCount;
    return {size, dataSize - (chunkCount - 1) * size};
}

StepResult TransferChunks(UploadContext& ctx, int chunkCount, int tail, Gauge progressBar)
{
    const std::int32_t dataSize = ctx.fields.DataSize;
    ctx.display.setGaugeRange(progressBar, dataSize);
    ctx.display.setGaugeProgress(progressBar, 0);

    const ChunkPlan plan = planChunks(dataSize, chunkCount);
    std::int64_t offset = 0;
    std::vector<std::uint8_t> echo;
    for (int i = 1; i <= chunkCount; ++i) {
        const std::int32_t len = i == chunkCount ? plan.last : plan.size;
        const std::int32_t compared = i == chunkCount ? std::max(0, len - tail) : len;
        // A chunk goes out in pieces, so no buffer ever overflows and a stop request is heard however
        // large the chunk is. Each piece but a chunk's first goes out while the last kPieceLead bytes
        // of the echo of the one before are still coming: the chunk reaches the loader without a gap,
        // as one write of it would. A chunk's last piece waits for all its echo, which the loader's
        // protocol asks before the next chunk. An empty chunk still checks that nothing but echo is
        // waiting.
        std::int32_t pos = 0;
        bool stopAsked = false; // asked when the next piece would have gone out
        bool pieceOut = false;  // this piece went out during the echo of the one before
        const auto pieceAt = [&](std::int32_t from) {
            return static_cast<std::uint32_t>(std::min<std::int32_t>(len - from, kPieceSize));
        };
        do {
            // Between two pieces the loader waits for more and nothing is lost by stopping; after
            // the last one it goes on by itself, and the caller's wait for its answer decides.
            if (stopAsked || (!pieceOut && (i > 1 || pos > 0) && ctx.stopRequested()))
                return Failure{Failure::Interrupted};
            const std::uint32_t n = pieceAt(pos);
            const auto needed =
                static_cast<std::uint32_t>(std::clamp<std::int32_t>(compared - pos, 0, std::int32_t(n)));
            const auto at = static_cast<std::size_t>(offset + pos);
            if (!pieceOut) {
                if (auto failed = writePiece(ctx, at, n))
                    return failed;
            }
            const std::int32_t nextPos = pos + static_cast<std::int32_t>(n);
            pieceOut = false;
            std::function<StepResult()> next;
            if (nextPos < len) {
                next = [&]() -> StepResult {
                    if (ctx.stopRequested()) {
                        stopAsked = true;
                        return kStepDone;
                    }
                    pieceOut = true;
                    return writePiece(ctx, static_cast<std::size_t>(offset + nextPos), pieceAt(nextPos));
                };
            }
            if (auto failed = collectEcho(ctx, n, needed, echo, next))
                return failed;
            // TxBuffer may hold the next piece by now: the echo is compared with the data itself.
            if (needed > 0 && std::memcmp(echo.data(), ctx.fields.UploadData.data() + at, needed) != 0)
                return ctx.fail(Failure::transferError());
            pos = nextPos;
        } while (pos < len);
        offset += len;
        ctx.display.setGaugeProgress(progressBar, offset);
    }
    return kStepDone;
}

} // namespace nqv
