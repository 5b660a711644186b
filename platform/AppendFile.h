#pragma once
// A file that records are appended to, each whole or not at all: one write of the whole record at
// the file's end (O_APPEND; on Windows FILE_APPEND_DATA), then flushed to the disk before the call
// returns. Several processes may append to the same file; their records never interleave.
#include <string>
#include <string_view>

namespace nqv::platform {

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens (creating it when missing) the file at the UTF-8 path; on false `why` holds the reason.
    bool open(const std::string& utf8Path, std::string& why);
    // Appends `record` with one write and flushes it to the disk. False (with `why`) when the write
    // or the flush failed; a write that took only part of the record (a full disk) is reported too.
    bool append(std::string_view record, std::string& why);

private:
    // A descriptor on POSIX, a HANDLE on Windows.
    void* m_handle = nullptr;
    int m_fd = -1;
};

} // namespace nqv::platform
