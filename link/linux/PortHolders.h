#pragma once
// Who holds a serial port open, found as fuser finds it: every process's open files under /proc
// (<pid>/fd/<n> links to what it opened), without opening the port. Processes whose files this
// process may not look at are not seen.
#include "link/Clock.h"
#include "link/DeviceBackend.h"
#include "link/linux/FileTree.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nqv {

// The processes other than `self` (default: this one) with `node` (or the device it leads to)
// open, by PID; looked up now.
std::vector<PortHolder> portHolders(const FileTree& files, const std::filesystem::path& node,
                                    const std::filesystem::path& procRoot = "/proc", int self = -1);
// The same from a look at every process that is at most `maxAge` old (zero: a new look), shared by
// every caller in this process: for listings made every second, where one look costs a read of
// each process's files.
std::vector<PortHolder> recentPortHolders(const std::filesystem::path& node,
                                          const std::filesystem::path& procRoot = "/proc",
                                          Duration maxAge = std::chrono::seconds(1));

} // namespace nqv
