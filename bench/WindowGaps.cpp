// nqv-bench-window: the window program with two additions for the benchmark, both noted while an
// update runs: events posted to the window every 2 ms from a thread of its own, each timed from its
// posting to its handling, which is how long an event (a repaint, a click, the window manager's
// ping) waits for an answer; and a 5 ms timer, whose longest gap between two ticks also counts the
// part of a period in which no tick was due. Takes the window
// program's arguments (a firmware file, --port PATH, ...); prints "key value" lines and ends once the
// update is over. With --station it measures the station window instead, while any of its updates
// runs (--simulate=station:8 --count 8: eight simulated machines), and ends when the station does.
#include "app/StationWindow.h"
#include "app/TForm1.h"
#include "frontend/FormStart.h"
#include "link/DeviceInterface.h"
#include "start/Plan.h"
#include "station/StationRun.h"
#include "upload/SupportImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The gaps between the timer's ticks while `running()` says so; the program ends once it has said
// so and no longer does (or after ten minutes).
struct Gaps {
    std::vector<qint64> us;                       // while running
    std::vector<std::pair<qint64, qint64>> longs; // (ms into the run, gap us) over 16 ms
    std::vector<qint64> waitUs;                   // each posted event, from its posting to its handling
};

qint64 steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Gaps measure(QApplication& app, const std::function<bool()>& running)
{
    constexpr int kPollMs = 5;
    Gaps gaps;
    QElapsedTimer since;
    since.start();
    QElapsedTimer sinceStart;
    bool seenRunning = false;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const qint64 gap = since.nsecsElapsed() / 1000;
        since.restart();
        if (running()) {
            if (seenRunning) {
                gaps.us.push_back(gap);
                if (gap > 16'000)
                    gaps.longs.emplace_back(sinceStart.elapsed(), gap);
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

    // Made before the thread and gone after it: nothing is posted to it once it is destroyed.
    QObject receiver;
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop) {
            const qint64 posted = steadyUs();
            QMetaObject::invokeMethod(
                &receiver,
                [&, posted] {
                    if (seenRunning && running())
                        gaps.waitUs.push_back(steadyUs() - posted);
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    app.exec();
    stop = true;
    poster.join();
    std::sort(gaps.us.begin(), gaps.us.end());
    std::sort(gaps.waitUs.begin(), gaps.waitUs.end());
    return gaps;
}

void report(const Gaps& gaps)
{
    const auto at = [](const std::vector<qint64>& v, double q) {
        return v.empty() ? 0.0 : double(v[std::size_t(q * double(v.size() - 1))]) / 1000.0;
    };
    std::printf("polls %zu\n", gaps.us.size());
    std::printf("gap_max_ms %.2f\ngap_p99_ms %.2f\ngap_median_ms %.2f\n", at(gaps.us, 1.0), at(gaps.us, 0.99),
                at(gaps.us, 0.5));
    std::printf("events %zu\n", gaps.waitUs.size());
    std::printf("wait_max_ms %.2f\nwait_p99_ms %.2f\nwait_median_ms %.2f\n", at(gaps.waitUs, 1.0),
                at(gaps.waitUs, 0.99), at(gaps.waitUs, 0.5));
}

void reportLongGaps(const Gaps& gaps)
{
    std::printf("long_gaps");
    for (const auto& [at, us] : gaps.longs)
        std::printf(" %lld:%.1f", static_cast<long long>(at), double(us) / 1000.0);
    std::printf("\n");
}

int stationMain(QApplication& app, std::unique_ptr<nqv::RunPlan> plan)
{
    nqv::station::StationRun run(
        std::move(plan), [] { return false; }, false);
    nqv::StationWindow window(run);
    window.start();
    window.show();
    // From the first update's start until the station has ended (--count).
    int most = 0;
    const Gaps gaps = measure(app, [&] {
        most = std::max(most, window.running());
        return most > 0 && !window.exitStatus();
    });
    report(gaps);
    std::printf("machines_at_once %d\nupdated %d\nfailed %d\n", most, window.updated(), window.failed());
    reportLongGaps(gaps);
    window.close();
    const int status = window.finalStatus();
    run.finish();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    nqv::Start start = nqv::planRun(nqv::Program::Window, std::vector<std::string>(argv + 1, argv + argc));
    if (!start.plan) {
        for (const std::string& line : start.end.problems)
            std::cerr << line << '\n';
        return start.end.status;
    }
    if (start.plan->kind() == nqv::RunPlan::Kind::Station)
        return stationMain(app, std::move(start.plan));
    nqv::RunPlan& plan = *start.plan;
    nqv::DeviceInterface device(*plan.backend.device);
    nqv::TForm1 form(device, plan.clock(), nqv::builtInSupportImage(), nqv::clockSpeed(plan.options()));
    nqv::startForm(form, plan);
    form.show();

    // From the click or tick that starts the update until the window has heard of its end.
    const Gaps gaps = measure(app, [&] { return form.updateRunning(); });
    report(gaps);
    std::printf("smile %d\n", form.uploadSequence().finished() && !form.updateRunning() ? 1 : 0);
    reportLongGaps(gaps);
    return 0;
}
