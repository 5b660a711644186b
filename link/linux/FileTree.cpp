/*
 * Gives path checks a FileTree view of the file system and resolves paths through it by hand.
 * RealFileTree answers with lstat, readlink, directory listings and non-blocking reads.
 * resolveNative walks a path one component at a time, following symbolic links up to a limit, and
 * asks only the FileTree it is given, so the same walk runs over any FileTree. resolvePath first
 * makes a relative path absolute, and existsFollowed reduces its result to yes or no.
 */
#include "link/linux/FileTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

namespace nqv {

namespace fs = std::filesystem;

namespace {

class RealFileTree final : public FileTree {
public:
    Kind kindOf(const std::string& path) const override
    {
        struct stat st {};
        // lstat, not stat: a symbolic link reports as Link rather than as its target, so that
        // resolveNative follows it itself and counts it.
        if (::lstat(path.c_str(), &st) != 0)
            return Kind::Missing;
        if (S_ISDIR(st.st_mode))
            return Kind::Folder;
        if (S_ISLNK(st.st_mode))
            return Kind::Link;
        return Kind::File;
    }

    std::optional<std::string> readLink(const std::string& path) const override
    {
        std::error_code ec;
        fs::path target = fs::read_symlink(path, ec);
        if (ec)
            return std::nullopt;
        return target.native();
    }

    std::optional<std::vector<std::string>> list(const std::string& folder) const override
    {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec)
            return std::nullopt;
        std::vector<std::string> names;
        // An error part way through ends the loop and returns the names found so far, not nothing.
        for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().native());
        return names;
    }

    std::optional<std::string> read(const std::string& file, std::size_t limit) const override
    {
        // Not blocking: a named pipe where an attribute should be reads as empty instead of hanging.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return std::nullopt;
        std::string text(limit, '\0');
        std::size_t got = 0;
        // read may return fewer bytes than asked, so it loops; EINTR is retried, while end of file
        // or any other error stops with what was read, which may be empty.
        while (got < limit) {
            const ssize_t n = ::read(fd, text.data() + got, limit - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        ::close(fd);
        text.resize(got);
        return text;
    }
};

} // namespace

const FileTree& realFileTree()
{
    // One instance, built on the first call and shared by every caller.
    static const RealFileTree tree;
    return tree;
}

std::optional<fs::path> resolvePath(const FileTree& files, const fs::path& path, int maxLinks)
{
    std::optional<std::string> resolved;
    // resolveNative starts from the top, so a relative path is first made absolute against the
    // current folder.
    if (path.is_relative()) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(path, ec);
        if (ec)
            return std::nullopt;
        resolved = resolveNative(files, absolute.native(), maxLinks);
    } else {
        resolved = resolveNative(files, path.native(), maxLinks);
    }
    if (!resolved)
        return std::nullopt;
    return fs::path(std::move(*resolved));
}

std::optional<std::string> resolveNative(const FileTree& files, std::string_view absolutePath, int maxLinks)
{
    // What is still to walk, from `at` on; a link's target takes the place of what led to it.
    std::string pending(absolutePath);
    std::size_t at = 0;
    std::string resolved; // "" stands for the top, "/"
    resolved.reserve(absolutePath.size() + 64);
    int links = 0;
    for (;;) {
        const std::size_t start = pending.find_first_not_of('/', at);
        if (start == std::string::npos)
            break;
        at = std::min(pending.find('/', start), pending.size());
        const std::string_view part(pending.data() + start, at - start);
        if (part == ".")
            continue;
        if (part == "..") {
            // `resolved` holds only resolved folders, so ".." drops a real parent, never a link's
            // name. At the top rfind gives npos, min keeps the size, and nothing is erased, so
            // "/.." stays "/".
            resolved.erase(std::min(resolved.size(), resolved.rfind('/')));
            continue;
        }
        const std::size_t before = resolved.size();
        resolved += '/';
        resolved += part;
        switch (files.kindOf(resolved)) {
        case FileTree::Kind::Missing: return std::nullopt;
        case FileTree::Kind::Link: {
            // Links count over the whole walk, so a loop of links ends once maxLinks is passed.
            if (++links > maxLinks)
                return std::nullopt;
            const auto target = files.readLink(resolved);
            if (!target || target->empty())
                return std::nullopt;
            // Trace for "/a/l/b" with l pointing to "x": `resolved` goes back to "/a", `pending`
            // becomes "x/b", and the walk ends at "/a/x/b". An absolute target starts `resolved`
            // again from the top.
            resolved.resize(target->front() == '/' ? 0 : before);
            pending.replace(0, at, *target);
            at = 0;
            break;
        }
        case FileTree::Kind::File:
            // Only a folder can have anything after it, even "/", "." or "..".
            if (at < pending.size())
                return std::nullopt;
            break;
        case FileTree::Kind::Folder: break;
        }
    }
    // An empty result, as from "/" or "/..", is the top itself.
    if (resolved.empty())
        resolved = "/";
    return resolved;
}

bool existsFollowed(const FileTree& files, const fs::path& path) { return resolvePath(files, path).has_value(); }

} // namespace nqv
