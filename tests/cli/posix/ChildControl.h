#pragma once
// More control over the console program run as a child than a script on every system has: signals
// by name, standard streams left closed, a reader that goes away. POSIX only.
#include "tests/cli/ChildProcess.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace nqv::test {

struct ChildControl {
    std::vector<std::string> env; // "NAME=VALUE" set over this process's environment
    // Descriptors (0, 1, 2) the child starts with closed, as `prog 2>&-` starts it.
    std::vector<int> closedStreams;
    // Sent in order: each once standard error holds `when` (empty: at once) and `after` has passed
    // since, after the one before. Signal 0 sends nothing: it only waits for its text.
    struct Signal {
        std::string when;
        int signal;
        std::chrono::milliseconds after{0};
    };
    std::vector<Signal> signals;
    // The reader of standard error quits after this many bytes, as `| head -c N` does.
    std::optional<std::size_t> stopReadingErrAfter;
    // Standard output, a pipe of one page (4096 bytes), is not read until standard error holds this
    // text: a reader that stalls. `outStalled` then says whether the text came while it stalled.
    std::optional<std::string> stallOutUntil;
    // Bytes put into standard output's pipe before the child starts: what it wrote before that the
    // stalled reader has not taken. They are the start of `out`.
    std::string outAlready;
};

// Whether standard error held `stallOutUntil` while standard output was not read.
struct StalledRun : ChildRun {
    bool errSaidItWhileStalled = false;
};

StalledRun runChildStalled(const std::string& program, const std::vector<std::string>& args,
                           const ChildControl& control, std::chrono::seconds bound);

ChildRun runChildWith(const std::string& program, const std::vector<std::string>& args, const ChildControl& control,
                      std::chrono::seconds bound);

} // namespace nqv::test
