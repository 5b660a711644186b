#include "upload/LoaderSteps.h"

#include "upload/FileBytes.h"
#include "upload/Reply.h"
#include "upload/Transfer.h"

#include <algorithm>

namespace nqv {

namespace {

constexpr std::uint32_t kEchoTimeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(kEchoSilence).count();
constexpr std::uint32_t kReplyTimeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(kReplyTimeout).count();

bool isDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads exactly n reply bytes, failing the step when they do not come.
bool expect(UploadContext& ctx, std::uint32_t n, Duration timeout, std::string& bytes, FailureKind whenShort)
{
    switch (readReply(ctx, n, timeout, bytes)) {
    case ReplyStatus::Complete: return true;
    case ReplyStatus::Lost: return ctx.fail(FailureKind::LinkLost);
    case ReplyStatus::Short: break;
    }
    return ctx.fail(whenShort, bytes);
}

// After the verdict byte: success byte and `successTail` bytes, or "E" and four bytes whose second
// is the error digit.
bool judgeVerdict(UploadContext& ctx, char success, std::uint32_t successTail, Duration timeout)
{
    std::string verdict;
    if (!expect(ctx, 1, timeout, verdict, FailureKind::NoAnswer))
        return false;
    std::string rest;
    if (verdict[0] == success) {
        readReply(ctx, successTail, timeout, rest); // not examined
        return true;
    }
    if (verdict[0] != 'E')
        return ctx.fail(FailureKind::UnexpectedReply, verdict);
    if (!expect(ctx, 4, timeout, rest, FailureKind::NoAnswer))
        return false;
    if (!isDigits(rest.substr(1, 1)))
        return ctx.fail(FailureKind::NotDigits, rest);
    return ctx.failWithCode(rest[1] - '0');
}

} // namespace

bool needsStartByte(std::span<const std::uint8_t> image) { return image.empty() || image.front() != 'A'; }

std::size_t stagedSupportSize(std::span<const std::uint8_t> image) { return image.size() + (needsStartByte(image) ? 1 : 0); }

bool SendSupportImage(UploadContext& ctx, std::span<const std::uint8_t> builtIn)
{
    WorkingFields& f = ctx.fields;
    std::vector<std::uint8_t> source;
    if (!f.BinFileName.empty()) {
        std::string why;
        if (!readWholeFile(f.BinFileName, source, why))
            return ctx.fail(FailureKind::SupportUnreadable, f.BinFileName + ": " + why);
    } else {
        source.assign(builtIn.begin(), builtIn.end());
    }
    // An empty image would go out as a lone "A" and leave the loader waiting for a program.
    if (source.empty())
        return ctx.fail(FailureKind::SupportEmpty, f.BinFileName);

    f.UploadData.clear();
    if (needsStartByte(source))
        f.UploadData.push_back('A');
    f.UploadData.insert(f.UploadData.end(), source.begin(), source.end());
    f.DataSize = static_cast<std::int32_t>(f.UploadData.size());

    ctx.device.setTimeouts(kEchoTimeoutMs, 0);
    if (!TransferChunks(ctx, 10, 1, Gauge::Gauge1))
        return false;
    ctx.device.setTimeouts(kReplyTimeoutMs, 0);

    std::string bytes;
    if (!expect(ctx, 20, kReplyTimeout, bytes, FailureKind::NoAnswer))
        return false;
    if (!expect(ctx, 4, kReplyTimeout, bytes, FailureKind::NoAnswer))
        return false;
    if (!isDigits(bytes))
        return ctx.fail(FailureKind::NotDigits, bytes);
    f.HwVersion = std::stoi(bytes);

    const bool ok = judgeVerdict(ctx, '>', 2, kReplyTimeout);
    ctx.display.pumpMessages();
    return ok;
}

bool SendFirmwareFile(UploadContext& ctx)
{
    WorkingFields& f = ctx.fields;
    f.DataSize = static_cast<std::int32_t>(f.UploadData.size());

    ctx.device.setTimeouts(kEchoTimeoutMs, 0);
    if (!TransferChunks(ctx, 20, 3, Gauge::Gauge2))
        return false;
    ctx.device.setTimeouts(kReplyTimeoutMs, 0);

    ctx.display.ShowStep2Done();
    ctx.display.pumpMessages();

    // The machine checks and programs the firmware before it answers: wait long, but not for ever.
    switch (waitForBytes(ctx, 2, kVerdictTimeout)) {
    case ReplyStatus::Lost: return ctx.fail(FailureKind::LinkLost);
    case ReplyStatus::Short: return ctx.fail(FailureKind::NoVerdict);
    case ReplyStatus::Complete: break;
    }
    const bool ok = judgeVerdict(ctx, 'R', 8, kReplyTimeout);
    ctx.display.pumpMessages();
    return ok;
}

} // namespace nqv
