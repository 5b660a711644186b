#pragma once
// The echoed chunk transfer: a block of bytes cut into a fixed number of chunks, each written, read
// back from the loader's echo and compared with what was sent.
#include "link/LineTime.h"
#include "link/Machine.h"
#include "upload/UploadContext.h"

#include <cstdint>
#include <span>

namespace nqv {

// How long an echo may pause before the transfer counts as broken (the read time-out in force).
// Nor may it trickle: what was handed to the driver must be echoed within its line time and this.
inline constexpr Duration kEchoSilence = 5000ms;
// After a stop was asked, how long the echo of what went out may take beyond its line time: the
// update ends within that, whatever the machine does.
inline constexpr Duration kStopGrace = 1000ms;

// How much later than asked this program may wake up to write on a busy computer: at normal
// priority beside other work, or in a virtual machine whose host holds a busy processor back now
// and then (beside two busy loops, stalls of 0.12, 0.28 and 0.73 s were seen in one 256 KB update).
inline constexpr Duration kWakeUpJitter = 750ms;
// Bytes the loader's line carries in `d` (10 bits a byte), rounded up.
constexpr std::uint32_t loaderBytesIn(Duration d)
{
    return static_cast<std::uint32_t>((d.count() * (kLoaderBaud / 10) + 999'999'999) / 1'000'000'000);
}

// The most bytes handed to the driver whose echo has not come back: small enough that a write never
// blocks for long (the Linux driver queues 4 KiB) and a stop request is looked at often, well below
// the transfer buffers. A chunk goes out in pieces of at most this.
inline constexpr std::uint32_t kPieceSize = 4096;
// Inside a chunk the next piece goes out once no more than this many bytes of the echo are still
// to come, so that the line keeps sending between two pieces: what the converter may be holding
// of the echo (a packet, for as long as its latency timer: 16 ms unless set shorter; the tty
// backend asks for 1 ms and the D2XX backend sets 2 ms, but another driver, or a converter that
// keeps its default, may not), and what the line sends while this program is late. A piece written
// then tops what is on its way up to kPieceSize, no more. A chunk still begins only once the whole
// echo of the one before is back and compared.
inline constexpr std::uint32_t kPieceLead =
    kConverterPacket + loaderBytesIn(kLongestLatencyTimer) + loaderBytesIn(kWakeUpJitter);
static_assert(kPieceSize - kPieceLead >= 1024, "a piece written ahead must still be worth a write");

struct ChunkPlan {
    std::int32_t size; // every chunk but the last
    std::int32_t last; // the last chunk: size plus the remainder
};
ChunkPlan planChunks(std::int32_t dataSize, int chunkCount);

// Sends `data` (at most kLargestUpload bytes, upload/UpdateInputs.h) in chunkCount chunks; the echo
// of the last `tail` bytes is not compared. TransferError (ErrorCode 6) on a wrong echo, LinkLost
// when a device call fails, Interrupted on a stop asked between two pieces.
StepResult TransferChunks(UploadContext& ctx, std::span<const std::uint8_t> data, int chunkCount, int tail,
                          Gauge progressBar);

} // namespace nqv
