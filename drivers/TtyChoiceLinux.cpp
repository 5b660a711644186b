#include "drivers/TtyChoice.h"

#include "link/linux/FtdiSioBackend.h"

namespace nqv {

bool haveTtyBackend() { return true; }

RealBackend makeTtyBackend(const ProgramOptions& options, Clock& clock, const ProblemReport& report)
{
    FtdiSioConfig config;
    if (options.port)
        config.fixedPort = *options.port;
    auto tty = std::make_unique<FtdiSioBackend>(clock, config);
    // Why the converter cannot be opened (permissions, a busy port): said once, not every second.
    tty->setProblemSink(report);
    RealBackend made;
    made.openProblem = [b = tty.get()] { return b->lastOpenProblem(); };
    made.backend = std::move(tty);
    return made;
}

} // namespace nqv
