// nqv-uploader.exe: the window program on Windows, a plain Win32 window over the same core as the
// Qt window and the console program.
#include "frontend/FormConstants.h"
#include "frontend/Startup.h"
#include "generated/Version.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "platform/Arguments.h"
#include "platform/windows/Utf8.h"
#include "upload/CommandLine.h"
#include "upload/SupportImage.h"
#include "win32/Form.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kProgram = "nqv-uploader";

// A window program has no console of its own: text goes to the console it was started from, if
// any, and otherwise into a box.
void say(const std::string& text, bool error)
{
    if (::AttachConsole(ATTACH_PARENT_PROCESS) || ::GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE)) {
        HANDLE out = ::GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
        DWORD written = 0;
        if (out && out != INVALID_HANDLE_VALUE && ::WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr))
            return;
    }
    ::MessageBoxW(nullptr, nqv::platform::widen(text).c_str(),
                  nqv::platform::widen(error ? nqv::kErrorTitle : nqv::kApplicationTitle).c_str(),
                  MB_OK | (error ? MB_ICONERROR : 0));
}

} // namespace

int main(int argc, char** argv)
{
    const nqv::ProgramOptions options = nqv::parseProgramOptions(nqv::platform::programArguments(argc, argv));
    if (options.help) {
        say(nqv::usageText(kProgram), false);
        return 0;
    }
    if (options.version) {
        say(std::string(kProgram) + " " + NQV_VERSION + "\n", false);
        return 0;
    }
    if (options.simulate && !nqv::knownScenario(*options.simulate)) {
        say(std::string(kProgram) + ": unknown scenario \"" + *options.simulate + "\" (see --help)\n", true);
        return 2;
    }
    for (const std::string& error : options.errors)
        say(std::string(kProgram) + ": " + error + "\n", true);
    if (!options.simulate && options.simSpeed != 1.0)
        say(std::string(kProgram) + ": --sim-speed applies to --simulate only; ignored\n", true);

    // Only a simulated machine may run faster than real time.
    const double speed = options.simulate ? options.simSpeed : 1.0;
    nqv::SteadyClock clock(speed);

    // Why the converter cannot be opened (a port held by another program, say): the driver says it
    // once, from inside a tick, when the window exists; the window shows it in a box.
    nqv::win32::TForm1* window = nullptr;
    const nqv::WindowBackend backend = nqv::makeWindowBackend(options, clock, [&window](const std::string& text) {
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
    return form.run();
}
