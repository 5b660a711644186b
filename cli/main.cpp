// nqv-upload: the update without a window, for scripts and production-line stations. Same core as
// the window program; everything it says goes to standard error, and the exit status tells the result.
#include "cli/List.h"
#include "cli/OneMachine.h"
#include "events/Stop.h"
#include "platform/Arguments.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"
#include "platform/Streams.h"
#include "start/Plan.h"
#include "station/StationMain.h"
#include "terminal/Console.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace nqv;

int run(const std::vector<std::string>& args)
{
    Console console(platform::kStandardError);
    // Before anything is read: a Ctrl-C while the inputs are checked ends the program as it says.
    platform::watchInterrupt();
    useInterruptTexts(interruptTexts(programName(Program::Console), StopPoint::Before, console.isTerminal()));
    Start start = planRun(Program::Console, args);
    if (!start.plan) {
        std::fputs(start.end.out.c_str(), stdout);
        std::fflush(stdout);
        for (const std::string& line : start.end.problems)
            console.line(line);
        return start.end.status;
    }
    for (const std::string& line : start.plan->notes)
        console.line(line);
    switch (start.plan->kind()) {
    case RunPlan::Kind::List: return cli::runList(*start.plan, console);
    case RunPlan::Kind::Station: return station::runStation(std::move(start.plan), console);
    case RunPlan::Kind::Update: break;
    }
    return cli::runOneMachine(std::move(start.plan), console);
}

} // namespace

int main(int argc, char** argv)
{
    platform::prepareStandardStreams(); // before anything opens a file or a port
    return run(platform::programArguments(argc, argv));
}
