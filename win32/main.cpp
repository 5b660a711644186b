// nqv-uploader.exe: the window program on Windows, a plain Win32 window over the same core as the
// Qt window and the console program.
#include "frontend/FormConstants.h"
#include "frontend/StationForm.h"
#include "start/Start.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "platform/Arguments.h"
#include "platform/Interrupt.h"
#include "platform/windows/Utf8.h"
#include "start/Help.h"
#include "start/Options.h"
#include "upload/SupportImage.h"
#include "win32/Form.h"
#include "win32/StationWindow.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr const char* kProgram = "nqv-uploader";

// A window program has no console of its own: text goes to the console it was started from, if
// any, and otherwise into a box.
bool writeToConsole(const std::string& text, bool error)
{
    if (::AttachConsole(ATTACH_PARENT_PROCESS) || ::GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE)) {
        HANDLE out = ::GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
        DWORD written = 0;
        if (out && out != INVALID_HANDLE_VALUE && ::WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr))
            return true;
    }
    return false;
}

void say(const std::string& text, bool error)
{
    if (writeToConsole(text, error))
        return;
    ::MessageBoxW(nullptr, nqv::platform::widen(text).c_str(),
                  nqv::platform::widen(error ? nqv::kErrorTitle : nqv::kApplicationTitle).c_str(),
                  MB_OK | (error ? MB_ICONERROR : 0));
}

// The station: every attached machine at once, in a window of rows, until the window is closed;
// ends with the station's status, as the console station does. A problem with the inputs is said
// before any machine is touched.
int runStation(const nqv::ProgramOptions& options, nqv::Clock& clock)
{
    // Ctrl-C or Ctrl-Break in a console the program shares: as Stop.
    nqv::platform::watchInterrupt();
    std::string problem;
    int status = 0;
    const std::unique_ptr<nqv::StationRun> run = nqv::StationRun::make(
        options, clock, options.rest, problem, status, [] { return nqv::platform::interruptRequested(); });
    if (!run) {
        writeToConsole(std::string(kProgram) + ": " + problem + "\n", true);
        ::MessageBoxW(nullptr, nqv::platform::widen(problem).c_str(), nqv::platform::widen(nqv::kErrorTitle).c_str(),
                      MB_OK | MB_ICONERROR);
        return status;
    }
    nqv::win32::StationWindow window(*run);
    if (!window.create(::GetModuleHandleW(nullptr))) {
        say(std::string(kProgram) + ": the window cannot be made\n", true);
        return 1;
    }
    window.show(SW_SHOWNORMAL);
    return window.run();
}

} // namespace

int main(int argc, char** argv)
{
    const nqv::ProgramOptions options = nqv::parseProgramOptions(nqv::platform::programArguments(argc, argv));
    const nqv::WindowStart start = nqv::windowStart(kProgram, options);
    if (!start.output.empty())
        say(start.output, false);
    if (start.exitStatus && !start.problems.empty()) {
        // A mistyped option or scenario: the window does not open on settings other than the ones
        // wanted, and a launcher shows no console, so a box says it always.
        std::string text;
        for (const std::string& problem : start.problems) {
            writeToConsole(problem + "\n", true);
            text += (text.empty() ? "" : "\n") + problem;
        }
        ::MessageBoxW(nullptr, nqv::platform::widen(text).c_str(), nqv::platform::widen(nqv::kErrorTitle).c_str(),
                      MB_OK | MB_ICONERROR);
    } else {
        for (const std::string& problem : start.problems)
            say(problem + "\n", true);
    }
    if (start.exitStatus)
        return *start.exitStatus;
    const double speed = nqv::clockSpeed(options);
    nqv::SteadyClock clock(speed);
    if (options.station)
        return runStation(options, clock);

    // Why the converter cannot be opened (a port held by another program, say): the driver says it
    // once, from inside a tick, when the window exists; the window shows it in a box.
    nqv::win32::TForm1* window = nullptr;
    const nqv::ProgramBackend backend = nqv::makeProgramBackend(options, clock, [&window](const std::string& text) {
        if (window)
            window->showOpenProblem(text);
    });
    if (!backend.device) {
        // The driver cannot be used (FTDI's library is missing, say): nothing to search with.
        ::MessageBoxW(nullptr, nqv::platform::widen(backend.problem).c_str(),
                      nqv::platform::widen(nqv::kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
        return 2;
    }
    nqv::DeviceInterface device(*backend.device);
    const auto support = nqv::builtInSupportImage();
    nqv::win32::TForm1 form(device, clock, support, speed);
    window = &form;
    if (!form.create(::GetModuleHandleW(nullptr))) {
        say(std::string(kProgram) + ": the window cannot be made\n", true);
        return 1;
    }
    form.FormCreate(options.rest);
    if (backend.simBus)
        nqv::simulateScenario(form.uploadSequence(), *backend.simBus, *options.simulate, support);

    form.show(SW_SHOWNORMAL);
    const int status = form.run();
    // The Options menu's station: the window has given its machine back; the station takes over.
    if (const std::optional<std::string>& firmware = form.stationFirmware())
        return runStation(nqv::stationOptionsFromWindow(options, form.fields(), *firmware), clock);
    return status;
}
