#include "link/linux/PortHolders.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace nqv {

namespace fs = std::filesystem;

namespace {

bool allDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

std::vector<PortHolder> portHolders(const FileTree& files, const fs::path& node, const fs::path& procRoot, int self)
{
    if (self < 0)
        self = int(getpid());
    // The kernel names an open file by the path it resolves to: /dev/ttyUSB0, not the by-id link.
    const std::string target = resolvePath(files, node).value_or(node).string();
    const std::string plain = node.string();
    std::vector<PortHolder> holders;
    const auto pids = files.list(procRoot.native());
    if (!pids)
        return holders;
    for (const std::string& pid : *pids) {
        if (!allDigits(pid) || pid.size() > 9 || std::stoi(pid) == self)
            continue;
        const fs::path fdFolder = procRoot / pid / "fd";
        const auto fds = files.list(fdFolder.native());
        if (!fds)
            continue; // another user's process, or gone meanwhile
        const bool holds = std::any_of(fds->begin(), fds->end(), [&](const std::string& fd) {
            const auto link = files.readLink((fdFolder / fd).native());
            return link && (*link == target || *link == plain);
        });
        if (!holds)
            continue;
        std::string name = files.read((procRoot / pid / "comm").native(), 64).value_or(std::string());
        name = name.substr(0, name.find('\n'));
        // A process names itself: nothing of it reaches the terminal as a control character.
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        holders.push_back({std::stoi(pid), name});
    }
    std::sort(holders.begin(), holders.end(), [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

} // namespace nqv
