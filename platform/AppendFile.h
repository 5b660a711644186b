#pragma once
// A file that records are appended to, each whole or not at all: one write of the whole record at
// the file's end (O_APPEND; on Windows FILE_APPEND_DATA), then flushed to the disk before the call
// returns. Several processes may append to the same file; their records never interleave. Each record
// goes to the file the path names when it is written: a log rotated (renamed, a new file made at the
// name) or removed since the last record is opened, or made, again at the path.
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
    // Only a regular file is taken, and the open never waits (a FIFO with no reader is refused at
    // once, not waited for).
    bool open(const std::string& utf8Path, std::string& why);
    // Whether the file at `utf8Path` is the open file itself, by whatever name or link (the same
    // device and inode; on Windows the same volume and file index).
    bool isSameFileAs(const std::string& utf8Path) const;
    // Appends `record` with one write and flushes it to the disk. False (with `why`) when the write
    // or the flush failed; a write that took only part of the record (a full disk) is reported too,
    // and what it wrote is cut off again, so that the file holds whole records only and the next
    // record does not continue a torn one.
    bool append(std::string_view record, std::string& why);
    // The same from a signal handler (POSIX) or the console's handler thread (Windows): no message,
    // nothing allocated.
    bool appendFromSignalHandler(std::string_view record);

private:
    // Opens the path again when it no longer names the open file; false (with `why`) when it cannot.
    bool followPath(std::string& why);

    std::string m_path;
    // A descriptor on POSIX, a HANDLE on Windows.
    void* m_handle = nullptr;
    int m_fd = -1;
};

} // namespace nqv::platform
