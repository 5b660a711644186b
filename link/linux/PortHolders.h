#pragma once
// Who holds a serial port open, found as fuser finds it: every process's open files under /proc
// (<pid>/fd/<n> links to what it opened), without opening the port. Processes whose files this
// process may not look at are not seen.
#include "link/DeviceBackend.h"
#include "link/linux/FileTree.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nqv {

// The processes other than `self` with `node` (or the device it leads to) open, by PID.
std::vector<PortHolder> portHolders(const FileTree& files, const std::filesystem::path& node,
                                    const std::filesystem::path& procRoot = "/proc", int self = -1);

} // namespace nqv
