// nqv-uploader.exe: the window program on Windows, a plain Win32 window over the same core as the
// Qt window and the console program.
#include "frontend/FormConstants.h"
#include "frontend/FormStart.h"
#include "link/DeviceInterface.h"
#include "platform/Arguments.h"
#include "platform/Interrupt.h"
#include "platform/windows/Utf8.h"
#include "start/Plan.h"
#include "station/StationRun.h"
#include "upload/SupportImage.h"
#include "win32/Form.h"
#include "win32/StationWindow.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace nqv;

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

void box(const std::string& text, bool error)
{
    ::MessageBoxW(nullptr, platform::widen(text).c_str(),
                  platform::widen(error ? kErrorTitle : kApplicationTitle).c_str(), MB_OK | (error ? MB_ICONERROR : 0));
}

void say(const std::string& text, bool error)
{
    if (!writeToConsole(text, error))
        box(text, error);
}

// A start that ends before a window: its text, and its problems in a box as well (a launcher shows
// no console), since the window does not open on settings other than the ones wanted.
// Why the window could not be made, with the system's error code for a service engineer.
void sayNoWindow(const std::string& program)
{
    say(program + ": the window cannot be made (Windows error " + std::to_string(::GetLastError()) + ")\n", true);
}

int endStart(const StartEnd& end)
{
    if (!end.out.empty())
        say(end.out, false);
    std::string text;
    for (const std::string& problem : end.problems) {
        writeToConsole(problem + "\n", true);
        text += (text.empty() ? "" : "\n") + problem;
    }
    if (!text.empty())
        box(text, true);
    return end.status;
}

// The station: every attached machine at once, in a window of rows, until the window is closed;
// ends with the station's status, as the console station does.
int runStation(std::unique_ptr<RunPlan> plan)
{
    // Ctrl-C or Ctrl-Break in a console the program shares: as Stop.
    platform::watchInterrupt();
    station::StationRun run(
        std::move(plan), [] { return platform::interruptRequested(); }, false);
    win32::StationWindow window(run);
    window.setInterruptCheck([] { return platform::interruptRequested(); });
    if (!window.create(::GetModuleHandleW(nullptr))) {
        sayNoWindow(programName(Program::Window));
        return kFailed;
    }
    window.show(SW_SHOWNORMAL);
    const int status = window.run();
    run.finish();
    return status;
}

// The one-machine window; its Options menu's station takes over once the window has gone.
int runForm(std::unique_ptr<RunPlan> plan)
{
    // Why the converter cannot be opened (a port held by another program, say): the driver says it
    // once, from inside a tick, when the window exists; the window shows it in a box.
    win32::TForm1* window = nullptr;
    plan->problems.setSink([&window](const std::string& text) {
        if (window)
            window->showOpenProblem(text);
    });
    DeviceInterface device(*plan->backend.device);
    win32::TForm1 form(device, plan->clock(), builtInSupportImage(), clockSpeed(plan->options()));
    window = &form;
    if (!form.create(::GetModuleHandleW(nullptr))) {
        sayNoWindow(plan->name());
        return kFailed;
    }
    std::unique_ptr<RunPlan> station;
    form.setStationStart([&](const std::string& firmware) {
        Start s = planRun(Program::Window, stationOptionsFromWindow(plan->options(), form.fields(), firmware),
                          &plan->clock());
        if (!s.plan) {
            endStart(s.end);
            return false;
        }
        station = std::move(s.plan);
        return true;
    });
    startForm(form, *plan, [] { return platform::interruptRequested(); });
    form.show(SW_SHOWNORMAL);
    const int status = form.run();
    window = nullptr;
    // The Options menu's station: the window has given its machine back; the station takes over.
    if (station)
        return runStation(std::move(station));
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Start start = planRun(Program::Window, platform::programArguments(argc, argv));
    if (!start.plan)
        return endStart(start.end);
    for (const std::string& line : start.plan->notes)
        say(line + "\n", true);
    if (start.plan->kind() == RunPlan::Kind::Station)
        return runStation(std::move(start.plan));
    return runForm(std::move(start.plan));
}
