#pragma once
// --log FILE: one JSON Lines record per finished update, appended whole or not at all (see
// platform/AppendFile.h), so a crash or a power cut never leaves half a record and several stations
// may share one file.
#include "events/StationEvent.h"
#include "link/WorkingFields.h"
#include "platform/AppendFile.h"
#include "upload/UpdateInputs.h"

#include <cstdint>
#include <string>

namespace nqv {

// What every record of one station run says about the inputs.
struct LogInputs {
    std::string firmwareFile;
    std::int64_t firmwareSize = 0; // as checked at the start; a record takes the bytes sent when step 2 read them
    std::string firmwareSha256;
    std::string support;       // "built-in" or the file name
    std::string supportSha256; // of the image as built in or as the file holds it
};

// The firmware file and support image as every --log record names them (the station's and the one
// machine's alike) and the station window shows them: name, size, SHA-256.
LogInputs logInputs(const WorkingFields& fields, const UpdateInputs& inputs);

// The record of one update's Result event, with its line break.
std::string logRecord(const StationEvent& result, const LogInputs& inputs);

class UpdateLog {
public:
    bool open(const std::string& path, LogInputs inputs, std::string& why);
    // Appends the record of `result`; false (with `why`) when it could not be written.
    bool write(const StationEvent& result, std::string& why);
    // The record `write` would append, and the file it goes to: for the forced exit, which writes
    // records made beforehand.
    std::string record(const StationEvent& result) const { return logRecord(result, m_inputs); }
    platform::AppendFile& file() { return m_file; }
    // As --log named it.
    const std::string& path() const { return m_path; }

private:
    platform::AppendFile m_file;
    LogInputs m_inputs;
    std::string m_path;
};

} // namespace nqv
