/*
 * Builds the update log's records: logInputs reads and hashes the firmware and support files once,
 * open keeps those inputs with the log's path, and each write turns a result event into one JSON
 * line appended to the file.
 */
#include "outputs/UpdateLog.h"

#include "events/JsonEvents.h"
#include "outputs/Sha256.h"
#include "upload/FileBytes.h"
#include "upload/SupportImage.h"

namespace nqv {

LogInputs logInputs(const WorkingFields& fields, const UpdateInputs& inputs)
{
    LogInputs in;
    in.firmwareFile = fields.HexFileName;
    std::vector<std::uint8_t> bytes;
    std::string why;
    // An unreadable firmware file leaves its size and digest as LogInputs sets them; the read's
    // reason is dropped.
    if (readWholeFile(fields.HexFileName, bytes, why) == FileRead::Read) {
        in.firmwareSize = std::int64_t(bytes.size());
        in.firmwareSha256 = sha256Hex(bytes);
    }
    if (fields.BinFileName.empty()) {
        in.support = "built-in";
        in.supportSha256 = sha256Hex(builtInSupportImage());
    } else {
        in.support = fields.BinFileName;
        // The image as the file holds it: what sha256sum of the file says. (Step 1 puts an "A" before
        // an image that lacks it.)
        std::vector<std::uint8_t> image = inputs.support;
        // If the file cannot be read now, the digest falls back to the image already held in the
        // inputs.
        if (readWholeFile(fields.BinFileName, bytes, why) == FileRead::Read)
            image = bytes;
        in.supportSha256 = sha256Hex(image);
    }
    return in;
}

std::string logRecord(const StationEvent& r, const LogInputs& in)
{
    JsonObject o;
    o.field("time", utcTimeText(r.time)).field("place", r.place);
    // A version of 0 means the machine never told one, so the record writes null.
    if (r.hwVersion != 0)
        o.field("hw_version", std::int64_t(r.hwVersion));
    else
        o.null("hw_version");
    // A negative size means the event carries no firmware figures, so the file's own size and
    // digest stand in.
    const bool sent = r.firmwareSize >= 0;
    o.field("firmware_file", in.firmwareFile)
        .field("firmware_size", sent ? r.firmwareSize : in.firmwareSize)
        .field("firmware_sha256", sent ? r.firmwareSha256 : in.firmwareSha256)
        .field("support", in.support)
        .field("support_sha256", in.supportSha256)
        .field("result", resultName(r.result))
        .field("exit_status", r.exitStatus)
        .field("message", r.message)
        .field("duration", r.duration);
    return o.line();
}

bool UpdateLog::open(const std::string& path, LogInputs inputs, std::string& why)
{
    // The inputs and path are kept even when the open fails.
    m_inputs = std::move(inputs);
    m_path = path;
    return m_file.open(path, why);
}

bool UpdateLog::write(const StationEvent& result, std::string& why)
{
    return m_file.append(logRecord(result, m_inputs), why);
}

} // namespace nqv
