#pragma once
// Reading the machine's answers: wait, pumping, until the bytes are there, then take them.
#include "upload/UploadContext.h"

#include <string>

namespace nqv {

enum class ReplyStatus { Complete, Short, Lost };

// Waits up to `timeout` until at least n bytes are waiting. Lost: a device call failed.
ReplyStatus waitForBytes(UploadContext& ctx, std::uint32_t n, Duration timeout);

// Waits as waitForBytes, then reads what came (at most n) into `bytes`. Short: fewer than n came.
ReplyStatus readReply(UploadContext& ctx, std::uint32_t n, Duration timeout, std::string& bytes);

} // namespace nqv
