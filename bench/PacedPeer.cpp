// nqv-bench-peer: the simulated machine on the master side of a pseudo-terminal, in real time, for
// the benchmark. It prints the slave's path on its first line, plays the whole exchange (probe
// answer, reset, loader echo, hardware version, verdict) with every byte taking its line time at the
// rate the program set on its side, and the machine's bytes held back as the converter holds them
// (passed on in packets of 62 bytes, or when the latency timer runs out after the first byte of a
// packet: --latency-ms, default 1 as the udev rule sets it; 16 is the converter's own default). Once
// the verdict has gone out (or after --max-seconds) it prints what the machine saw, as "key value"
// lines:
//   exchange_s   from the first byte received to the last byte of the verdict sent
//   line_s       what the line needs for that at least: the 3.5 s loader start after "RESET1$",
//                every byte sent to the loader and every answer byte at the loader's rate, and the
//                machine's own checking time
//   limit_s      line_s and the exchange's own waits: the echo of each chunk's last byte and the
//                latency of 1 ms the program's converter is set to, for each of the 30 chunks and
//                the two answers (with a longer --latency-ms the limit stays that of 1 ms)
//   idle_s, idle_count   stretches over 3 ms between two bytes of the same step (the support image,
//                the firmware) during which the line stood idle
//   step_gap_s   from the last support image byte to the first firmware byte (the machine's own
//                answer takes 27 byte times of it)
#include "link/Clock.h"
#include "link/linux/SerialLine.h"
#include "sim/LineSettings.h"
#include "sim/SimMachine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace nqv;

namespace {

// The converter passes received bytes on together, in a USB packet of 62 bytes and two status
// bytes, or when its latency timer runs out: 1 ms as the udev rule sets it.
constexpr Duration kLatency = 1ms;
constexpr std::size_t kPacketBytes = 62;
constexpr Duration kIdleThreshold = 3ms;
constexpr double kLoaderStart = 3.5;

volatile sig_atomic_t g_stop = 0;
extern "C" void onStop(int) { g_stop = 1; }

sim::LineSettings toSettings(const LineFormat& f)
{
    sim::LineSettings s;
    s.baud = f.baud;
    s.wordLength = f.wordLength;
    s.stopBits = f.stopBits;
    s.parity = f.parity;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    double maxSeconds = 600;
    std::size_t supportSize = 16455;
    Duration latency = kLatency;
    double verifySeconds = 0.3; // the machine's check of the firmware before its verdict
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--max-seconds") == 0)
            maxSeconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--verify-seconds") == 0)
            verifySeconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--latency-ms") == 0)
            latency = fromSeconds(std::atof(argv[i + 1]) / 1000.0);
        else if (std::strcmp(argv[i], "--support-size") == 0)
            supportSize = std::size_t(std::atoll(argv[i + 1]));
    }
    signal(SIGTERM, onStop);
    signal(SIGINT, onStop);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return 2;
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0)
        return 2;
    // Held open so that the master reports no hang-up before the program opens its side.
    int hold = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    std::printf("%s\n", name);
    std::fflush(stdout);

    sim::MachineOptions options;
    options.recordLimit = sim::MachineOptions::kFullRecord;
    options.supportImageSize = supportSize;
    options.verifyTime = fromSeconds(verifySeconds);
    sim::SimMachine machine(options);
    SteadyClock clock;
    sim::LineSettings line = machine.hostLine();
    bool lineKnown = false;
    std::vector<std::uint8_t> held; // in the converter, not yet passed on
    Duration heldSince{0};          // when the first of them came: the latency timer runs from it
    std::vector<std::uint8_t> toHost;
    Duration firstByte = Duration::max();
    Duration lastSent{0};
    std::size_t answerBytes = 0; // sent at the loader's rate other than echoes

    while (!g_stop && clock.now() < fromSeconds(maxSeconds)) {
        const Duration now = clock.now();
        if (const auto f = readLineFormat(master)) {
            const sim::LineSettings s = toSettings(*f);
            if (!lineKnown || s != line) {
                machine.setHostLine(s, now);
                line = s;
                lineKnown = true;
            }
        }
        std::uint8_t buf[4096];
        for (;;) {
            const ssize_t r = ::read(master, buf, sizeof buf);
            if (r <= 0)
                break;
            firstByte = std::min(firstByte, now);
            if (hold >= 0) {
                // The program has its side open: from now on its close shows as a hang-up here.
                ::close(hold);
                hold = -1;
            }
            machine.hostSend(buf, std::size_t(r), now);
        }
        machine.advanceTo(now);
        while (machine.hostQueueSize() > 0) {
            if (held.empty())
                heldSince = now;
            const std::size_t at = held.size();
            held.resize(at + machine.hostQueueSize());
            held.resize(at + machine.hostTake(held.data() + at, held.size() - at));
        }
        // Full packets go at once; the rest when the latency timer runs out.
        const std::size_t pass =
            !held.empty() && now >= heldSince + latency ? held.size() : held.size() / kPacketBytes * kPacketBytes;
        if (pass > 0) {
            toHost.insert(toHost.end(), held.begin(), held.begin() + std::ptrdiff_t(pass));
            held.erase(held.begin(), held.begin() + std::ptrdiff_t(pass));
            heldSince = now;
        }
        while (!toHost.empty()) {
            const ssize_t r = ::write(master, toHost.data(), toHost.size());
            if (r <= 0)
                break;
            toHost.erase(toHost.begin(), toHost.begin() + r);
            lastSent = clock.now();
        }
        if (machine.phase() == sim::MachinePhase::Done && toHost.empty() && held.empty() && !machine.nextEventTime()) {
            // Stay plugged in until the program has closed its side: leaving first would look like
            // a machine pulled out before the end.
            pollfd h{master, 0, 0};
            const Duration until = clock.now() + 10s;
            while (!g_stop && clock.now() < until && !(poll(&h, 1, 100) > 0 && (h.revents & POLLHUP))) {}
            break;
        }

        Duration until = clock.now() + 50ms;
        if (const auto next = machine.nextEventTime())
            until = std::min(until, *next);
        if (!held.empty())
            until = std::min(until, heldSince + latency);
        const Duration wait = std::clamp<Duration>(until - clock.now(), Duration::zero(), 50ms);
        pollfd p{master, short(POLLIN | (toHost.empty() ? 0 : POLLOUT)), 0};
        const auto ns = wait.count();
        const timespec ts{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        ppoll(&p, 1, &ts, nullptr);
    }

    // Idle stretches between consecutive bytes of one step, as the machine received them.
    const auto& rec = machine.received();
    sim::LineSettings loader;
    loader.baud = 38400;
    const Duration byteTime = fromSeconds(sim::byteSeconds(loader));
    std::vector<Duration> loaderBytes;
    for (const auto& b : rec)
        if (b.baud == loader.baud && b.intact)
            loaderBytes.push_back(b.time);
    const std::size_t support = machine.supportImageCount();
    const std::size_t firmware = machine.firmwareCount();
    Duration idle{0};
    int idleCount = 0;
    Duration stepGap{0};
    for (std::size_t i = 1; i < loaderBytes.size(); ++i) {
        const Duration gap = loaderBytes[i] - loaderBytes[i - 1] - byteTime;
        if (i == support) {
            stepGap = gap + byteTime;
            continue;
        }
        if (gap > kIdleThreshold) {
            idle += gap;
            ++idleCount;
        }
    }
    // The answers: 20 + 4 + 3 bytes after the support image, 9 after the firmware.
    answerBytes = 27 + 9;
    const double lineNeeds =
        kLoaderStart + double(support + firmware + answerBytes) * toSeconds(byteTime) + toSeconds(options.verifyTime);
    // The exchange itself waits 32 times for the machine: for the echo of each of the 10 + 20 chunks
    // before the next may go, and for the two answers. Each wait costs the last byte's echo and the
    // converter's latency at least, however promptly the program answers.
    const double limit = lineNeeds + 30 * (toSeconds(byteTime) + toSeconds(kLatency)) + 2 * toSeconds(kLatency);
    // The exchange ends when the verdict's last byte has reached the program's side.
    const double exchange = firstByte == Duration::max() ? 0 : toSeconds(lastSent - firstByte);
    std::printf("phase %s\n", machine.phase() == sim::MachinePhase::Done ? "done" : "unfinished");
    std::printf("support_bytes %zu\nfirmware_bytes %zu\n", support, firmware);
    std::printf("exchange_s %.6f\nlimit_s %.6f\nline_s %.6f\n", exchange, limit, lineNeeds);
    std::printf("idle_s %.6f\nidle_count %d\nstep_gap_s %.6f\n", toSeconds(idle), idleCount, toSeconds(stepGap));
    std::fflush(stdout);
    if (hold >= 0)
        ::close(hold);
    ::close(master);
    return machine.phase() == sim::MachinePhase::Done ? 0 : 1;
}
