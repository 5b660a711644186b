#include "link/linux/PortHolders.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

namespace nqv {

namespace fs = std::filesystem;

namespace {

using OpenFiles = std::map<std::string, std::vector<PortHolder>>; // the path an fd leads to -> who

bool allDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// One pass over every process's open files, keeping those `wanted` names, each process once per file.
OpenFiles scan(const FileTree& files, const fs::path& procRoot, int self,
               const std::function<bool(const std::string&)>& wanted)
{
    OpenFiles open;
    const auto pids = files.list(procRoot.native());
    if (!pids)
        return open;
    for (const std::string& pid : *pids) {
        if (!allDigits(pid) || pid.size() > 9 || std::stoi(pid) == self)
            continue;
        const fs::path fdFolder = procRoot / pid / "fd";
        const auto fds = files.list(fdFolder.native());
        if (!fds)
            continue; // another user's process, or gone meanwhile
        std::vector<std::string> held;
        for (const std::string& fd : *fds) {
            const auto link = files.readLink((fdFolder / fd).native());
            if (link && wanted(*link) && std::find(held.begin(), held.end(), *link) == held.end())
                held.push_back(*link);
        }
        if (held.empty())
            continue;
        std::string name = files.read((procRoot / pid / "comm").native(), 64).value_or(std::string());
        name = name.substr(0, name.find('\n'));
        // A process names itself: nothing of it reaches the terminal as a control character.
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        for (const std::string& file : held)
            open[file].push_back({std::stoi(pid), name});
    }
    for (auto& [file, holders] : open)
        std::sort(holders.begin(), holders.end(),
                  [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return open;
}

// The kernel names an open file by the path it resolves to: /dev/ttyUSB0, not the by-id link.
std::pair<std::string, std::string> namesOf(const FileTree& files, const fs::path& node)
{
    return {resolvePath(files, node).value_or(node).string(), node.string()};
}

std::vector<PortHolder> lookUp(const OpenFiles& open, const std::pair<std::string, std::string>& names)
{
    for (const std::string& n : {names.first, names.second})
        if (const auto it = open.find(n); it != open.end())
            return it->second;
    return {};
}

} // namespace

std::vector<PortHolder> portHolders(const FileTree& files, const fs::path& node, const fs::path& procRoot, int self)
{
    const auto names = namesOf(files, node);
    const auto open = scan(files, procRoot, self < 0 ? int(getpid()) : self,
                           [&](const std::string& f) { return f == names.first || f == names.second; });
    return lookUp(open, names);
}

std::vector<PortHolder> recentPortHolders(const fs::path& node, const fs::path& procRoot, Duration maxAge)
{
    // One scan serves every port and every backend of the process (a station lists its places every
    // second, and each update's backend looks at its own): only device nodes are kept.
    static std::mutex mutex;
    static OpenFiles open;
    static fs::path scannedRoot;
    static std::chrono::steady_clock::time_point scannedAt{};
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard<std::mutex> lock(mutex);
    if (scannedRoot != procRoot || scannedAt == std::chrono::steady_clock::time_point{} || now - scannedAt >= maxAge) {
        open =
            scan(realFileTree(), procRoot, int(getpid()), [](const std::string& f) { return f.starts_with("/dev/"); });
        scannedRoot = procRoot;
        scannedAt = now;
    }
    return lookUp(open, namesOf(realFileTree(), node));
}

} // namespace nqv
