// nqv-upload: the update without a window, for scripts and production-line stations. Same core as
// the window program; everything it says goes to standard error, and the exit status tells the result.
#include "cli/Console.h"
#include "cli/ConsoleDisplay.h"
#include "cli/Trace.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "link/LinkControl.h"
#include "link/Wait.h"
#include "link/WorkingFields.h"
#include "sim/Scenarios.h"
#include "sim/SimBus.h"
#include "upload/CommandLine.h"
#include "upload/ErrorTexts.h"
#include "upload/FileBytes.h"
#include "upload/LoaderSteps.h"
#include "upload/SupportImage.h"
#include "upload/UploadSequence.h"

#include "link/linux/FtdiSioBackend.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace nqv;

constexpr const char* kProgram = "nqv-upload";

enum ExitStatus : int {
    kAccepted = 0,
    kFailed = 1,      // the machine had been touched
    kBadInput = 2,    // usage or input files; the machine was not touched
    kNoMachine = 3,   // none, or more than one, within the wait
    kInterrupted = 130,
};

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) { g_interrupted = 1; }

bool interrupted() { return g_interrupted != 0; }

void installInterruptHandler()
{
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
}

std::string usageLine() { return std::string("Usage: ") + kProgram + " [options] [-b] [support.bin] firmware.hex"; }

void printOut(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

std::string helpText()
{
    std::string t = usageLine() + "\n\n"
        "Installs firmware into an NQV machine through its FTDI USB-serial converter (serial number NQV4).\n"
        "Waits for the machine, then runs the whole update: the reset into the loader, the support\n"
        "program (step 1), the firmware (step 2) and the machine's verdict. Messages go to standard error.\n"
        "\n"
        "Arguments (the same as for the window program):\n"
        "  -b, /b, -boot          boot mode 7: the machine already waits in its loader; no reset\n"
        "  support.bin            a support image file to send instead of the built-in one\n"
        "  firmware.hex           the firmware file to install (required)\n"
        "\n"
        "Options:\n"
        "  --wait SECONDS         how long to search for the machine (default 30)\n"
        "  --port PATH            the serial device of the converter, instead of searching for it\n"
        "  --trace                print every byte written and read, with baud rate and time stamp\n"
        "  --simulate[=SCENARIO]  use a simulated machine instead of a real one (default: happy)\n"
        "  --sim-speed=FACTOR     run the simulated machine and every wait FACTOR times faster\n"
        "  --help                 show this text and exit\n"
        "  --version              show the version and exit\n"
        "\n"
        "Exit status:\n"
        "  0    the machine accepted the firmware\n"
        "  1    the update failed after the machine was touched, or was interrupted\n"
        "  2    bad usage or a bad input file; the machine was not touched\n"
        "  3    no machine, or more than one, was found within the wait\n"
        "  130  interrupted (Ctrl-C) before the update began\n"
        "\n"
        "Scenarios for --simulate:\n";
    return t + sim::scenarioHelp();
}

int usageError(cli::Console& console, const std::string& text)
{
    console.line(std::string(kProgram) + ": " + text);
    console.line(usageLine());
    console.line(std::string("Try '") + kProgram + " --help' for more information.");
    return kBadInput;
}

// `openProblem` is given what can tell, at the end of a fruitless wait, why the converter did not open.
std::unique_ptr<DeviceBackend> realBackend(const ProgramOptions& options, Clock& clock, cli::Console& console,
                                           std::function<std::string()>& openProblem)
{
    FtdiSioConfig config;
    if (options.port)
        config.fixedPort = *options.port;
    auto backend = std::make_unique<FtdiSioBackend>(clock, config);
    // Why the converter cannot be opened (permissions, a busy port): the backend says it once.
    backend->setProblemSink([&console](const std::string& text) { console.line(std::string(kProgram) + ": " + text); });
    openProblem = [b = backend.get()] { return b->lastOpenProblem(); };
    return backend;
}

int run(const std::vector<std::string>& args)
{
    cli::Console console(STDERR_FILENO);
    const ProgramOptions options = parseProgramOptions(args);
    if (options.help) {
        printOut(helpText());
        return kAccepted;
    }
    if (options.version) {
        printOut(std::string(kProgram) + " " + NQV_VERSION + "\n");
        return kAccepted;
    }
    if (!options.errors.empty()) {
        for (std::size_t i = 0; i + 1 < options.errors.size(); ++i)
            console.line(std::string(kProgram) + ": " + options.errors[i]);
        return usageError(console, options.errors.back());
    }
    installInterruptHandler();

    WorkingFields fields;
    const bool understood = ParseCommandLine(options.rest, fields, [&](const std::string& m) { console.line(m); });
    if (fields.HexFileName.empty())
        return usageError(console, "a firmware file (.hex) is required");

    // Refuse unusable files now rather than after the machine was found and reset.
    std::string why;
    if (!isReadableFile(fields.HexFileName, &why)) {
        console.line("Unable to open Hex file");
        console.line(fields.HexFileName + ": " + why);
        return kBadInput;
    }
    std::span<const std::uint8_t> supportImage = builtInSupportImage();
    std::vector<std::uint8_t> supportFile;
    if (!fields.BinFileName.empty()) {
        if (!readWholeFile(fields.BinFileName, supportFile, why)) {
            console.line("error: " + failureText({FailureKind::SupportUnreadable, fields.BinFileName + ": " + why}, 0));
            return kBadInput;
        }
        if (supportFile.empty()) {
            console.line("error: " + failureText({FailureKind::SupportEmpty, fields.BinFileName}, 0));
            return kBadInput;
        }
        supportImage = supportFile;
    }
    if (understood && fields.BootMode7)
        console.line("Boot mode \"7\": the machine is expected to wait in its loader; no reset");

    // The speed factor is for the simulated machine only: a real one keeps its own time.
    if (!options.simulate && options.simSpeed != 1.0)
        console.line(std::string(kProgram) + ": --sim-speed has no effect without --simulate");
    if (options.simulate && options.port)
        console.line(std::string(kProgram) + ": --port has no effect with --simulate");
    SteadyClock clock(options.simulate ? options.simSpeed : 1.0);

    std::unique_ptr<DeviceBackend> backend;
    std::function<std::string()> openProblem;
    if (options.simulate) {
        auto bus = std::make_unique<sim::SimBus>(clock);
        if (!sim::applyScenario(*options.simulate, *bus, stagedSupportSize(supportImage))) {
            std::string names;
            for (const auto& s : sim::scenarios())
                names += (names.empty() ? "" : ", ") + s.name;
            return usageError(console, "unknown scenario '" + *options.simulate + "' for --simulate (one of: " + names + ")");
        }
        backend = std::move(bus);
    } else {
        backend = realBackend(options, clock, console, openProblem);
        if (!backend)
            return kBadInput;
    }
    std::unique_ptr<cli::TraceBackend> trace;
    DeviceBackend* wire = backend.get();
    if (options.trace) {
        trace = std::make_unique<cli::TraceBackend>(*backend, clock, console);
        wire = trace.get();
    }

    DeviceInterface device(*wire);
    cli::ConsoleDisplay display(console, clock, fields);
    device.setErrorSink([&](const std::string& text) { display.showError(text); });
    LinkControl link(device, display, fields);
    UploadSequence sequence(device, link, display, clock, fields, builtInSupportImage());
    sequence.setInterruptCheck(interrupted);

    // As in the window: the tick that finds the machine starts the update for the named file, from
    // inside discovery, so device errors stay silent throughout.
    std::optional<UploadResult> result;
    link.setAutoStart([&] { result = sequence.open_fileClick(); });

    display.ResetDisplay();
    display.setTimerEnabled(true);
    Waiter waiter(clock, display);
    const Duration start = clock.now();
    const Duration deadline = start + std::chrono::seconds(options.waitSeconds);
    for (int tick = 1;; ++tick) {
        if (display.timerEnabled())
            link.Timer1Timer();
        if (result || interrupted())
            break;
        const Duration next = start + std::chrono::seconds(tick);
        if (next > deadline)
            break;
        if (waiter.waitUntil(next - clock.now(), interrupted))
            break;
    }
    console.keepStatus();

    if (!result) {
        link.CloseMachine();
        if (interrupted()) {
            console.line(std::string(kProgram) + ": interrupted");
            return kInterrupted;
        }
        const std::string within = " within " + std::to_string(options.waitSeconds) + " s";
        if (link.lastMatchCount() > 1)
            console.line(std::string(kProgram) + ": more than one machine found" + within);
        else if (link.lastMatchCount() == 1) {
            const std::string why = openProblem ? openProblem() : std::string();
            console.line(std::string(kProgram) + ": the machine was found but could not be opened" + within + (why.empty() ? "" : ": " + why));
        }
        else
            console.line(std::string(kProgram) + ": no machine found" + within);
        return kNoMachine;
    }

    switch (result->outcome) {
    case UploadOutcome::Succeeded:
        return kAccepted;
    case UploadOutcome::Cancelled:
        link.CloseMachine();
        return interrupted() ? kInterrupted : kBadInput;
    case UploadOutcome::Rejected:
        return kBadInput;
    case UploadOutcome::Failed:
        break;
    }
    if (interrupted()) {
        // The sequence says so itself when it stopped for the interrupt; otherwise a step failed first.
        if (result->message.find("interrupted") == std::string::npos)
            console.line(std::string(kProgram) + ": update interrupted; the machine waits in its loader");
        console.line(std::string(kProgram) + ": to retry, start again with -b (boot mode 7)");
    }
    link.CloseMachine();
    return kFailed;
}

} // namespace

int main(int argc, char** argv)
{
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
