#pragma once
// The echoed chunk transfer: UploadData cut into a fixed number of chunks, each written, read back
// from the loader's echo and compared with what was sent.
#include "upload/UploadContext.h"

namespace nqv {

// How long an echo may pause before the transfer counts as broken (the read time-out in force).
inline constexpr Duration kEchoSilence = 5000ms;
// Largest block handed to the driver at once: small enough that a write never blocks for long and a
// stop request is looked at often, well below the transfer buffers.
inline constexpr std::uint32_t kPieceSize = 4096;
// The next piece of a chunk goes out while this many bytes of the echo of the one before are still
// to come, so that the line does not stand idle between two pieces for the echo's round trip (the
// last byte's line time and the converter's latency timer). Small, so that the driver takes the
// next piece at once.
inline constexpr std::uint32_t kPieceLead = 32;

struct ChunkPlan {
    std::int32_t size; // every chunk but the last
    std::int32_t last; // the last chunk: size plus the remainder
};
ChunkPlan planChunks(std::int32_t dataSize, int chunkCount);

// Sends the DataSize bytes of UploadData in chunkCount chunks; the echo of the last `tail` bytes is
// not compared. TransferError (ErrorCode 6) on a wrong echo, LinkLost when a device call fails.
StepResult TransferChunks(UploadContext& ctx, int chunkCount, int tail, Gauge progressBar);

} // namespace nqv
