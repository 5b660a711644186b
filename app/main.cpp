// nqv-uploader: the window program.
#include "app/DesktopTheme.h"
#include "app/Pictures.h"
#include "start/Start.h"
#include "app/StationWindow.h"
#include "app/TForm1.h"

#include "link/Clock.h"
#include "events/Outcome.h"
#include "link/DeviceInterface.h"
#include "platform/Interrupt.h"
#include "platform/Streams.h"
#include "start/Help.h"
#include "start/Options.h"
#include "upload/SupportImage.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "nqv-uploader";

std::vector<std::string> argumentsOf(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

// SIGINT, SIGTERM and SIGHUP as in the console program: before an update the first one ends the
// program with the signal's status; during one, the update stops at the next piece and the program
// ends with 1; a second one gives the port back and ends at once. Written from the signal handler.
constexpr const char* kInterrupted = "nqv-uploader: interrupted\n";
constexpr const char* kStoppingAck = "nqv-uploader: stopping after this piece; a second signal stops at once\n";
constexpr const char* kStoppedAtOnce = "nqv-uploader: stopped at once; the machine may be left waiting in its "
                                       "loader: to retry, start again with -b (boot mode 7)\n";

// How often the window looks for a stop request between its own events.
constexpr std::chrono::milliseconds kInterruptWatch{100};

// Whether Qt can show a window at all; without a display it would end the program on its own words.
bool displayReachable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* v = std::getenv(name); v && *v)
            return true;
    return false;
}

QString boxText(const std::vector<std::string>& problems)
{
    QStringList lines;
    for (const std::string& p : problems)
        lines << QString::fromStdString(p);
    return lines.join(QLatin1Char('\n'));
}

// A station over `options`; a problem with the inputs is said on standard error and in a box, before
// any machine is touched, and leaves `status` to end with.
std::unique_ptr<nqv::StationRun> makeStationRun(const nqv::ProgramOptions& options, nqv::Clock& clock, int& status,
                                                QWidget* boxParent = nullptr)
{
    std::string problem;
    std::unique_ptr<nqv::StationRun> run = nqv::StationRun::make(options, clock, options.rest, problem, status,
                                                                 [] { return nqv::platform::interruptRequested(); });
    if (!run) {
        std::cerr << kProgram << ": " << problem << '\n';
        QMessageBox::critical(boxParent, QString::fromUtf8(nqv::kErrorTitle), QString::fromStdString(problem));
    }
    return run;
}

// --station: every attached machine at once, in a window of rows.
int runStationWindow(QApplication& app, const nqv::ProgramOptions& options, nqv::Clock& clock)
{
    nqv::platform::watchInterrupt(); // Ctrl-C in the terminal it was started from: as Stop
    int status = 0;
    std::unique_ptr<nqv::StationRun> run = makeStationRun(options, clock, status);
    if (!run)
        return status;
    nqv::StationWindow window(*run);
    window.start();
    window.show();
    app.exec();
    return window.finalStatus();
}

} // namespace

int main(int argc, char** argv)
{
    nqv::platform::prepareStandardStreams(); // before anything opens a file or a port
    // Read once, before Qt starts and sets the user's locale, and never by Qt: Qt's own options
    // (-style, -platform, ...) would take the next argument, the firmware file say, for their
    // value. Here an argument not ours is a switch with no effect, as the form reads them; Qt's
    // settings stay reachable through its environment variables (QT_QPA_PLATFORM, QT_STYLE_OVERRIDE).
    const nqv::ProgramOptions options = nqv::parseProgramOptions(argumentsOf(argc, argv));
    const nqv::WindowStart start = nqv::windowStart(kProgram, options);
    std::cout << start.output;
    for (const std::string& problem : start.problems)
        std::cerr << problem << '\n';
    // --help and --version work without a display.
    if (start.exitStatus && start.problems.empty())
        return *start.exitStatus;

    int qtArgc = 1;
    if (start.exitStatus && !displayReachable())
        return *start.exitStatus;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QString::fromUtf8(nqv::kApplicationTitle));
    QApplication::setWindowIcon(nqv::applicationIcon());
    nqv::followDesktopColourScheme(app);
    if (start.exitStatus) {
        // A launcher hides standard error: a start that ends on a problem says it in a box too.
        QMessageBox::critical(nullptr, QString::fromUtf8(nqv::kErrorTitle), boxText(start.problems));
        return *start.exitStatus;
    }

    const double speed = nqv::clockSpeed(options);
    nqv::SteadyClock clock(speed);
    if (options.station)
        return runStationWindow(app, options, clock);

    // A program started from the desktop has no visible standard error: the window says it too, in
    // the same words. The driver only reports from inside a tick, when the window exists.
    nqv::TForm1* window = nullptr;
    const nqv::ProgramBackend backend = nqv::makeProgramBackend(options, clock, [&window](const std::string& text) {
        std::cerr << kProgram << ": " << text << '\n';
        if (window)
            window->showOpenProblem(text);
    });
    if (!backend.device) {
        // The driver cannot be used (FTDI's library is missing, say): nothing to search with.
        std::cerr << kProgram << ": " << backend.problem << '\n';
        QMessageBox::critical(nullptr, QString::fromUtf8(nqv::kErrorTitle), QString::fromStdString(backend.problem));
        return 2;
    }
    nqv::DeviceInterface device(*backend.device);
    const auto support = nqv::builtInSupportImage();
    nqv::TForm1 form(device, clock, support, speed);
    window = &form;
    nqv::platform::watchInterrupt();
    nqv::platform::setInterruptTexts(nullptr, kInterrupted, nqv::platform::kStatusOfTheSignal);
    form.setInterruptCheck([] { return nqv::platform::interruptRequested(); },
                           [] { nqv::platform::setInterruptTexts(kStoppingAck, kStoppedAtOnce, 1); });
    QTimer interruptWatch;
    interruptWatch.setInterval(kInterruptWatch);
    QObject::connect(&interruptWatch, &QTimer::timeout, &form, [&form] { form.interruptWatch(); });
    interruptWatch.start();
    // Options -> Station...: the window becomes a station over the window's own options and the file
    // chosen; the program then ends as a station started with --station does.
    std::unique_ptr<nqv::StationRun> stationRun;
    std::unique_ptr<nqv::StationWindow> stationWindow;
    form.setStationStart([&](const std::string& firmwareFile) {
        const nqv::ProgramOptions stationOptions = nqv::stationOptionsFromWindow(options, form.fields(), firmwareFile);
        int refused = 0;
        stationRun = makeStationRun(stationOptions, clock, refused, &form);
        if (!stationRun)
            return false;
        // From now on a signal is the station's Stop, not the ordinary window's close.
        interruptWatch.stop();
        nqv::platform::setInterruptTexts(nullptr, nullptr, nqv::platform::kStatusOfTheSignal);
        stationWindow = std::make_unique<nqv::StationWindow>(*stationRun);
        stationWindow->start();
        stationWindow->show();
        return true;
    });
    form.FormCreate(options.rest);
    if (backend.simBus)
        nqv::simulateScenario(form.uploadSequence(), *backend.simBus, *options.simulate, support);

    form.show();
    // A signal during a box of the command line came before the event loop that the close ends.
    const int status = nqv::platform::interruptRequested() ? 0 : app.exec();
    if (stationWindow)
        return stationWindow->finalStatus();
    if (!nqv::platform::interruptRequested())
        return status;
    if (const auto& result = form.lastResult())
        return nqv::exitStatusOf(*result);
    std::cerr << kInterrupted;
    return nqv::platform::interruptExitStatus();
}
