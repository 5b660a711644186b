#pragma once
// The few read-only file-system calls sysfs discovery makes, behind an interface: the real file
// system by default, or a tree held in memory (the fuzz target builds one per input instead of
// making and removing thousands of files and links on disk). Paths are the system's own strings:
// discovery makes many, and these calls take them as the kernel does.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nqv {

class FileTree {
public:
    enum class Kind { Missing, Folder, File, Link };

    virtual ~FileTree() = default;
    // What is at `path`; a link as the last part is not followed (links before it are).
    virtual Kind kindOf(const std::string& path) const = 0;
    // A link's target as written; nothing for what is no link.
    virtual std::optional<std::string> readLink(const std::string& path) const = 0;
    // The names in a folder (links followed); nothing when it cannot be listed.
    virtual std::optional<std::vector<std::string>> list(const std::string& folder) const = 0;
    // At most `limit` bytes from the start of a file (links followed); nothing when it cannot be
    // opened. What cannot be read once opened (a folder) reads as empty.
    virtual std::optional<std::string> read(const std::string& file, std::size_t limit) const = 0;
};

// The file system of the computer.
const FileTree& realFileTree();

// The Linux kernel's bound on the links one lookup follows.
inline constexpr int kMaxLinksFollowed = 40;

// The path with every link resolved and no "." or ".." left, as the kernel would walk it: ".."
// after a link leaves the link's target, not the link. Nothing when a part is missing or dangles,
// a part other than the last is no folder, or more than `maxLinks` links are met (a loop).
// A relative path starts at the current folder.
std::optional<std::filesystem::path> resolvePath(const FileTree& files, const std::filesystem::path& path,
                                                 int maxLinks = kMaxLinksFollowed);

// The same on an absolute path as the system's own string.
std::optional<std::string> resolveNative(const FileTree& files, std::string_view absolutePath,
                                         int maxLinks = kMaxLinksFollowed);

// Whether anything is at `path` once every link is followed.
bool existsFollowed(const FileTree& files, const std::filesystem::path& path);

} // namespace nqv
