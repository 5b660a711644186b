// nqv-uploader: the window program.
#include "app/Pictures.h"
#include "start/Start.h"
#include "app/TForm1.h"

#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "platform/Streams.h"
#include "start/Help.h"
#include "start/Options.h"
#include "upload/SupportImage.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "nqv-uploader";

std::vector<std::string> argumentsOf(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

} // namespace

int main(int argc, char** argv)
{
    nqv::platform::prepareStandardStreams(); // before anything opens a file or a port
    // --help and --version must work without a display: answered before Qt starts.
    if (const nqv::WindowStart early = nqv::windowStart(kProgram, nqv::parseProgramOptions(argumentsOf(argc, argv)));
        early.exitStatus) {
        std::cout << early.output;
        for (const std::string& problem : early.problems)
            std::cerr << problem << '\n';
        return *early.exitStatus;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(nqv::kApplicationTitle));
    QApplication::setWindowIcon(nqv::applicationIcon());

    // Qt has taken its own arguments (-platform, -style, ...) out of argv by now.
    const nqv::ProgramOptions options = nqv::parseProgramOptions(argumentsOf(argc, argv));
    for (const std::string& problem : nqv::windowStart(kProgram, options).problems)
        std::cerr << problem << '\n';
    const double speed = nqv::clockSpeed(options);
    nqv::SteadyClock clock(speed);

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
    form.FormCreate(options.rest);
    if (backend.simBus)
        nqv::simulateScenario(form.uploadSequence(), *backend.simBus, *options.simulate, support);

    form.show();
    return app.exec();
}
