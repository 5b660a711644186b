#pragma once
// Files as the program reads them: names in UTF-8, contents byte for byte. On Windows the names go to
// the wide-character calls and files open in binary mode, so CR LF pairs and 0x1A bytes arrive unchanged.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace nqv::platform {

// One file open for reading; closed when the object goes.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // `probe`: only to look at the file, so that opening a FIFO or a device does not block.
    // On false `why` holds the system's reason.
    bool open(const std::string& utf8Path, bool probe, std::string& why);
    // Whether the open file is a regular file (not a folder, device or pipe).
    bool isRegular(std::string& why) const;
    // The open file's size in bytes, from the system's record of it (nothing is read); -1 on an error.
    long long size(std::string& why) const;
    // When the open file was last written, as finely as the system records it: a count only to
    // compare with another reading of the same file. False with `why` set on an error.
    bool modified(std::int64_t& when, std::string& why) const;
    // What no program can put back: when the file's record last changed (a write, whatever
    // modification time is set after it) and which file it is (one renamed into its place is
    // another). Only to compare with another reading of the same path. False with `why` set.
    bool changeMark(std::int64_t& changed, std::uint64_t& fileId, std::string& why) const;
    // Up to `size` bytes; 0 at the end of the file, -1 on an error (reason in `why`).
    long long read(std::uint8_t* data, std::size_t size, std::string& why);

private:
    int m_fd = -1;
};

struct PathInfo {
    bool directory = false;
    std::time_t modified = 0; // seconds since the epoch, UTC
};

// Whether something exists under `utf8Path`, and what.
bool pathInfo(const std::string& utf8Path, PathInfo& info);

} // namespace nqv::platform
