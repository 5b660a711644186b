// nqv-uploader: the window program.
#include "app/DesktopTheme.h"
#include "app/Pictures.h"
#include "app/StationWindow.h"
#include "app/TForm1.h"
#include "frontend/FormConstants.h"
#include "frontend/FormStart.h"
#include "link/DeviceInterface.h"
#include "platform/Interrupt.h"
#include "platform/Streams.h"
#include "start/Plan.h"
#include "station/StationRun.h"
#include "upload/SupportImage.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace nqv;

bool interrupted() { return platform::interruptRequested(); }

// Whether Qt can show a window at all; without a display it would end the program on its own words.
bool displayReachable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* v = std::getenv(name); v && *v)
            return true;
    return false;
}

void problemBox(const std::vector<std::string>& problems, QWidget* parent = nullptr)
{
    QStringList lines;
    for (const std::string& p : problems)
        lines << QString::fromStdString(p);
    QMessageBox::critical(parent, QString::fromUtf8(kErrorTitle), lines.join(QLatin1Char('\n')));
}

// The station, in a window of rows; ends with the station's status as the console station does. A
// signal stops it as Stop does, and the window then goes once its updates have ended.
int runStationWindow(QApplication& app, std::unique_ptr<RunPlan> plan)
{
    platform::watchInterrupt();
    station::StationRun run(std::move(plan), interrupted, false);
    StationWindow window(run);
    window.setInterruptCheck(interrupted);
    window.start();
    window.show();
    {
        const platform::ExitIsForced lostDisplay; // Qt's exit(1) when the display goes
        app.exec();
    }
    const int status = window.finalStatus();
    run.finish();
    return status;
}

// The one-machine window. Its Options > Station... turns it into a station over the window's own
// options and the file chosen, which then ends as a station started with --station does.
int runForm(QApplication& app, std::unique_ptr<RunPlan> plan)
{
    // A program started from the desktop has no visible standard error: the window says it too, in
    // the same words. The driver only reports from inside a tick, when the window exists.
    TForm1* window = nullptr;
    const std::string program = plan->name();
    plan->problems.setSink([&](const std::string& text) {
        std::cerr << program << ": " << text << '\n';
        if (window)
            window->showOpenProblem(text);
    });
    DeviceInterface device(*plan->backend.device);
    TForm1 form(device, plan->clock(), builtInSupportImage(), clockSpeed(plan->options()));
    window = &form;
    platform::watchInterrupt();
    form.watchForStop(true);
    std::unique_ptr<station::StationRun> stationRun;
    std::unique_ptr<StationWindow> stationWindow;
    form.setStationStart([&](const std::string& firmware) {
        Start s = planRun(Program::Window, stationOptionsFromWindow(plan->options(), form.fields(), firmware),
                          &plan->clock());
        if (!s.plan) {
            for (const std::string& line : s.end.problems)
                std::cerr << line << '\n';
            problemBox(s.end.problems, &form);
            return false;
        }
        // From now on a signal is the station's to hear.
        form.watchForStop(false);
        stationRun = std::make_unique<station::StationRun>(std::move(s.plan), interrupted, false);
        stationWindow = std::make_unique<StationWindow>(*stationRun);
        stationWindow->setInterruptCheck(interrupted);
        stationWindow->start();
        stationWindow->show();
        return true;
    });
    startForm(form, *plan, interrupted);
    form.show();
    // A signal during a box of the command line came before the event loop that the close ends.
    int status = kAccepted;
    if (!interrupted()) {
        const platform::ExitIsForced lostDisplay; // Qt's exit(1) when the display goes
        status = app.exec();
    }
    window = nullptr;
    if (stationWindow) {
        const int stationStatus = stationWindow->finalStatus();
        stationRun->finish();
        return stationStatus;
    }
    if (!interrupted())
        return status;
    if (const auto& result = form.lastResult())
        return exitStatusOf(*result);
    std::cerr << program << ": interrupted\n";
    return platform::interruptExitStatus();
}

} // namespace

int main(int argc, char** argv)
{
    platform::prepareStandardStreams(); // before anything opens a file or a port
    // Read once, before Qt starts and sets the user's locale, and never by Qt: Qt's own options
    // (-style, -platform, ...) would take the next argument, the firmware file say, for their
    // value. Here an argument not ours is a switch with no effect, as the form reads them; Qt's
    // settings stay reachable through its environment variables (QT_QPA_PLATFORM, QT_STYLE_OVERRIDE).
    Start start = planRun(Program::Window, std::vector<std::string>(argv + 1, argv + argc));
    std::cout << start.end.out;
    const std::vector<std::string>& problems = start.plan ? start.plan->notes : start.end.problems;
    for (const std::string& problem : problems)
        std::cerr << problem << '\n';
    // --help and --version work without a display.
    if (!start.plan && (start.end.problems.empty() || !displayReachable()))
        return start.end.status;

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    QApplication::setWindowIcon(applicationIcon());
    followDesktopColourScheme(app);
    if (!start.plan) {
        // A launcher hides standard error: a start that ends on a problem says it in a box too.
        problemBox(start.end.problems);
        return start.end.status;
    }
    if (start.plan->kind() == RunPlan::Kind::Station)
        return runStationWindow(app, std::move(start.plan));
    return runForm(app, std::move(start.plan));
}
