#include "upload/Transfer.h"

#include "upload/Reply.h"

#include <algorithm>
#include <cstring>

namespace nqv {

namespace {

// One chunk on its way to the loader, as a reader can follow it: how far it has been handed to the
// driver, and how far its echo has come back and been compared. What lies between the two is on its
// way (on the line, in the loader, or held by the converter). The next piece goes out once that is
// down to kPieceLead bytes; the chunk is done when its whole echo is back.
struct ChunkOnItsWay {
    std::span<const std::uint8_t> bytes;
    std::size_t compared;    // the bytes from the start whose echo is compared (all but the tail)
    std::size_t written = 0; // handed to the driver
    std::size_t echoed = 0;  // their echo read back, and compared where it is compared
    bool stopAsked = false;  // a stop was asked instead of the next piece: nothing more is written
    bool echoEnded = false;  // the echo stopped once all that is compared had come
    // The echo may pause, but not for kEchoSilence: the silence is counted from the last byte that
    // came or the last write (whose bytes cannot be echoed before they went), however the waits are
    // cut. A byte came when more are waiting than at the last look, less what was taken since.
    Duration lastByte{0};
    std::uint32_t waiting = 0;
    // However the echo comes, byte by byte or not at all, what was written must be back within its
    // line time and kEchoSilence from the last write (within kStopGrace once a stop was asked): a
    // machine that echoes a byte now and then holds no chunk for ever.
    Duration echoDue{0};

    Duration deadline() const { return std::min(lastByte + kEchoSilence, echoDue); }
    // Once a stop is asked nothing more is written, and the echo of what went out is not waited
    // for beyond its line time and kStopGrace.
    void stopNow(Duration now)
    {
        stopAsked = true;
        echoDue = std::min(echoDue, now + lineTimeOf(kLoaderBaud, 10, owed()) + kStopGrace);
    }

    std::size_t owed() const { return written - echoed; }
    bool moreToWrite() const { return written < bytes.size() && !stopAsked && !echoEnded; }
    bool writeNow() const { return moreToWrite() && owed() <= kPieceLead; }
    // What to wait for before the next look: the echo down to the lead while more is to be written,
    // else all of it.
    std::uint32_t echoToAwait() const
    {
        return static_cast<std::uint32_t>(moreToWrite() ? owed() - kPieceLead : owed());
    }
    bool done() const { return echoEnded || (echoed == written && !moreToWrite()); }

    // The echo has stopped before all of it came: what came is all there is. A transfer error
    // unless only the uncompared tail stays away.
    StepResult echoStopped(UploadContext& ctx)
    {
        if (echoed < compared)
            return ctx.fail(Failure::transferError());
        echoEnded = true;
        return kStepDone;
    }
};

// Hands the next piece to the driver: as much of the chunk as tops what is on its way up to
// kPieceSize. A driver that takes only part of it is a transfer error: the rest never reaches the
// machine, and in the uncompared tail of a block no missing echo would show it.
StepResult writePiece(UploadContext& ctx, ChunkOnItsWay& chunk)
{
    DeviceInterface& dev = ctx.device;
    const auto n = static_cast<std::uint32_t>(std::min(chunk.bytes.size() - chunk.written, kPieceSize - chunk.owed()));
    std::memcpy(dev.TxBuffer.data(), chunk.bytes.data() + chunk.written, n);
    std::uint32_t written = 0;
    if (dev.write(n, written) != FT_OK)
        return ctx.fail(Failure{Failure::LinkLost});
    if (written < n)
        return ctx.fail(Failure::transferError());
    chunk.written += n;
    chunk.lastByte = ctx.waiter.now();
    chunk.echoDue = chunk.lastByte + lineTimeOf(kLoaderBaud, 10, chunk.owed()) + kEchoSilence;
    return kStepDone;
}

// Reads what is waiting of the echo, never more than is owed (what the machine sends after the echo
// is its answer to the step), and compares it as it comes. `took` says how many bytes came.
StepResult takeEcho(UploadContext& ctx, ChunkOnItsWay& chunk, std::uint32_t& took)
{
    DeviceInterface& dev = ctx.device;
    took = 0;
    if (dev.read(std::min<std::uint32_t>(dev.RxQueueCount, static_cast<std::uint32_t>(chunk.owed())), took) != FT_OK)
        return ctx.fail(Failure{Failure::LinkLost});
    chunk.waiting = dev.RxQueueCount - std::min(took, dev.RxQueueCount);
    const std::size_t from = chunk.echoed;
    chunk.echoed += took;
    if (from < chunk.compared) {
        const std::size_t n = std::min(chunk.echoed, chunk.compared) - from;
        if (std::memcmp(dev.RxBuffer.data(), chunk.bytes.data() + from, n) != 0)
            return ctx.fail(Failure::transferError());
    }
    return kStepDone;
}

// Takes what is waiting of the echo: after a look at the queue, or with nothing new to wait for.
StepResult takeWaiting(UploadContext& ctx, ChunkOnItsWay& chunk)
{
    std::uint32_t took = 0;
    if (ctx.device.RxQueueCount == 0)
        return kStepDone;
    if (auto failed = takeEcho(ctx, chunk, took))
        return failed;
    // Bytes were said to be waiting, yet the read brought none within its time-out: the echo has
    // stopped as surely as when nothing is waiting (and a converter that keeps saying so must not
    // keep the transfer going for ever).
    return took == 0 ? chunk.echoStopped(ctx) : kStepDone;
}

// Waits for the echo the chunk awaits, then takes and compares what has come. An echo that pauses
// for kEchoSilence ends the chunk: a transfer error, unless all that is compared has come (the
// rest, the uncompared tail, may stay away).
StepResult collectEcho(UploadContext& ctx, ChunkOnItsWay& chunk)
{
    DeviceInterface& dev = ctx.device;
    Waiter& waiter = ctx.waiter;
    const std::uint32_t want = chunk.echoToAwait();
    bool lost = false;
    bool stopSeen = false;
    const bool there = waiter.waitForBytes(dev, want, chunk.deadline() - waiter.now(), [&] {
        lost = dev.getQueueStatus() != FT_OK;
        if (!lost && dev.RxQueueCount != chunk.waiting) {
            chunk.waiting = dev.RxQueueCount;
            chunk.lastByte = waiter.now();
        }
        // A stop asked while the echo keeps away shortens the wait: looked at again at once.
        stopSeen = !chunk.stopAsked && ctx.stopRequested();
        return lost || stopSeen || dev.RxQueueCount >= want;
    });
    if (lost)
        return ctx.fail(Failure{Failure::LinkLost});
    if (stopSeen)
        chunk.stopNow(waiter.now());
    const bool overdue = !there && !stopSeen && waiter.now() >= chunk.deadline();
    if (auto failed = takeWaiting(ctx, chunk))
        return failed;
    if (!overdue || chunk.done())
        return kStepDone;
    // Asked to stop, the update ends here: the machine waits in its loader, whatever its echo does.
    return chunk.stopAsked ? StepResult(Failure{Failure::Interrupted}) : chunk.echoStopped(ctx);
}

// Hands the next piece to the driver and takes what is waiting right after: nothing but (part of)
// the echo can be, and, when this program was held up after the write, the machine's answer
// behind the whole echo.
StepResult writeNext(UploadContext& ctx, ChunkOnItsWay& chunk)
{
    if (auto failed = writePiece(ctx, chunk))
        return failed;
    if (ctx.device.getQueueStatus() != FT_OK)
        return ctx.fail(Failure{Failure::LinkLost});
    chunk.waiting = ctx.device.RxQueueCount;
    return takeWaiting(ctx, chunk);
}

// A chunk's start: the stop asked before it (before every chunk's but a step's first, where the step
// itself has just looked), then its first piece. Right after the last chunk's echo nothing can be
// waiting but what the machine sent unasked: in a chunk's echo it shows in the comparison, and
// before an empty chunk any byte is one too many.
StepResult beginChunk(UploadContext& ctx, ChunkOnItsWay& chunk, bool stopBeforeFirst)
{
    if (stopBeforeFirst && ctx.stopRequested())
        return Failure{Failure::Interrupted};
    if (!chunk.bytes.empty())
        return writeNext(ctx, chunk);
    if (ctx.device.getQueueStatus() != FT_OK)
        return ctx.fail(Failure{Failure::LinkLost});
    return ctx.device.RxQueueCount > 0 ? ctx.fail(Failure::transferError()) : kStepDone;
}

// The rest of a chunk: its pieces written, each once what is on its way has come down to the lead,
// and its echo read back and compared as it comes.
StepResult finishChunk(UploadContext& ctx, ChunkOnItsWay& chunk)
{
    while (!chunk.done()) {
        if (!chunk.writeNow()) {
            if (auto failed = collectEcho(ctx, chunk))
                return failed;
            continue;
        }
        // Between two pieces the loader waits for more and nothing is lost by stopping: the echo of
        // what went out is still read back and compared. After the last piece the loader goes on by
        // itself, and the caller's wait for its answer decides.
        if (ctx.stopRequested())
            chunk.stopNow(ctx.waiter.now());
        else if (auto failed = writeNext(ctx, chunk))
            return failed;
    }
    return chunk.stopAsked ? StepResult(Failure{Failure::Interrupted}) : kStepDone;
}

} // namespace

ChunkPlan planChunks(std::int32_t dataSize, int chunkCount)
{
    const std::int32_t size = dataSize / chunkCount;
    return {size, dataSize - (chunkCount - 1) * size};
}

StepResult TransferChunks(UploadContext& ctx, std::span<const std::uint8_t> data, int chunkCount, int tail,
                          Gauge progressBar)
{
    // The inputs' check keeps a block within what the 32-bit chunk arithmetic counts.
    const auto dataSize = static_cast<std::int32_t>(data.size());
    ctx.display.setGaugeRange(progressBar, dataSize);
    ctx.display.setGaugeProgress(progressBar, 0);

    // A chunk is shown done once the next one is on its way: the line does not wait for the display.
    const auto showDone = [&](std::size_t upTo) {
        ctx.display.setGaugeProgress(progressBar, static_cast<std::int64_t>(upTo));
    };
    const ChunkPlan plan = planChunks(dataSize, chunkCount);
    std::size_t offset = 0;
    for (int i = 1; i <= chunkCount; ++i) {
        const auto len = static_cast<std::size_t>(i == chunkCount ? plan.last : plan.size);
        const std::size_t compared = i == chunkCount ? len - std::min<std::size_t>(len, std::max(tail, 0)) : len;
        ChunkOnItsWay chunk{.bytes = data.subspan(offset, len), .compared = compared};
        const StepResult begun = beginChunk(ctx, chunk, i > 1);
        if (i > 1)
            showDone(offset);
        if (begun)
            return begun;
        if (auto failed = finishChunk(ctx, chunk))
            return failed;
        offset += len;
    }
    showDone(offset);
    return kStepDone;
}

} // namespace nqv
