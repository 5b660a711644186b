// nqv-bench-window: the window program with one addition for the benchmark: a 5 ms timer that
// notes how long the event loop went without handling it while an update ran. The longest gap is how
// long the window could not answer (repaint, a click, the window manager's ping). Takes the window
// program's arguments (a firmware file, --port PATH, ...); prints "key value" lines and ends once the
// update is over.
#include "app/Pictures.h"
#include "app/TForm1.h"
#include "drivers/MakeBackend.h"
#include "link/Clock.h"
#include "link/DeviceInterface.h"
#include "start/Options.h"
#include "upload/CommandLine.h"
#include "upload/SupportImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const nqv::ProgramOptions options = nqv::parseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
    nqv::SteadyClock clock;
    nqv::RealBackend made = nqv::makeRealBackend(options, clock, [](const std::string& t) { std::cerr << t << '\n'; });
    if (!made.backend) {
        std::cerr << made.problem << '\n';
        return 2;
    }
    nqv::DeviceInterface device(*made.backend);
    const auto support = nqv::builtInSupportImage();
    nqv::TForm1 form(device, clock, support);
    form.FormCreate(options.rest);
    form.show();

    constexpr int kPollMs = 5;
    QElapsedTimer since;
    since.start();
    std::vector<qint64> gapsUs;                      // while the update runs
    QElapsedTimer sinceStart;                        // of the update
    std::vector<std::pair<qint64, qint64>> longGaps; // (ms into the update, gap us) over 16 ms
    bool seenRunning = false;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const qint64 gap = since.nsecsElapsed() / 1000;
        since.restart();
        const bool running = form.uploadSequence().running();
        if (running) {
            if (seenRunning) {
                gapsUs.push_back(gap);
                if (gap > 16'000)
                    longGaps.emplace_back(sinceStart.elapsed(), gap);
            } else {
                sinceStart.start();
            }
            seenRunning = true;
        } else if (seenRunning) {
            QCoreApplication::quit();
        }
    });
    poll.start(kPollMs);
    QTimer::singleShot(600'000, [] { QCoreApplication::quit(); });
    app.exec();

    std::sort(gapsUs.begin(), gapsUs.end());
    const auto at = [&](double q) {
        return gapsUs.empty() ? 0.0 : gapsUs[std::size_t(q * double(gapsUs.size() - 1))] / 1000.0;
    };
    std::printf("polls %zu\n", gapsUs.size());
    std::printf("gap_max_ms %.2f\ngap_p99_ms %.2f\ngap_median_ms %.2f\n", at(1.0), at(0.99), at(0.5));
    std::printf("smile %d\n", form.uploadSequence().finished() ? 1 : 0);
    std::printf("long_gaps");
    for (const auto& [at, us] : longGaps)
        std::printf(" %lld:%.1f", static_cast<long long>(at), double(us) / 1000.0);
    std::printf("\n");
    return 0;
}
