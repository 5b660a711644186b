// nqv-bench-peer: the simulated machine on the master side of a pseudo-terminal, in real time, for
// the benchmark. It prints the slave's path on its first line, plays the whole exchange (probe
// answer, reset, loader echo, hardware version, verdict) with every byte taking its line time at the
// rate the program set on its side, and the machine's bytes held back as the converter holds them
// (passed on in packets of 62 bytes, or when the latency timer runs out after the first byte of a
// packet: --latency-ms, default 1 as the udev rule sets it; 16 is the converter's own default).
// --verify-seconds sets the machine's check of the firmware before its verdict (default 0.3). Once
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
//   step2_s      step 2 at the machine: from the first firmware byte to the last (its line time
//                included)
//   step2_line_s what step 2 needs at least: every firmware byte's line time, and at each of the 19
//                chunk boundaries the wait the protocol forces on any client, from the chunk's last
//                byte reaching the machine to its echo reaching the program (the echo's line time
//                and however long the converter held it)
//   step2_chunk_wait_s   what the client added at those boundaries: from the echo reaching it to
//                its next chunk's first byte going out
//   step2_piece_idle_s, step2_piece_idle_count   the line standing idle inside the chunks
//   first_byte_monotonic_s   when the first byte came, on the system's monotonic clock
//   at_reset_s, at_step1_s, at_step2_s, at_verdict_s, at_end_s   when each phase began as the
//                machine saw it (the first byte, the first support image byte, the first firmware
//                byte, the last firmware byte, the verdict's last byte sent), in seconds of the
//                system's monotonic clock, for a program that reports no steps of its own (a window)
#include "link/Clock.h"
#include "sim/LineSettings.h"
#include "sim/SimMachine.h"
#include "tests/linux/PtyPeer.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace nqv;

namespace {

// The converter passes received bytes on together, in a USB packet of 62 bytes and two status
// bytes, or when its latency timer runs out: 1 ms as the udev rule sets it.
constexpr Duration kLatency = 1ms;
constexpr Duration kIdleThreshold = 3ms;
constexpr double kLoaderStart = 3.5;
// How long the machine, done, stays plugged in for the program to close its side: leaving first
// would look like a machine pulled out before the end.
constexpr Duration kCloseWait = 10s;

volatile sig_atomic_t g_stop = 0;
extern "C" void onStop(int) { g_stop = 1; }

// Step 2 against what it needs at least (see the top of this file). `arrivals` are the loader's
// bytes as the machine received them, the support image's then the firmware's; `passed` what the
// peer handed the program: before the firmware's echo, the probe's 4-byte answer, the support
// image's echo and the 27 bytes of step 1's answer.
void printStep2(const std::vector<Duration>& arrivals, std::size_t support, std::size_t firmware, Duration byteTime,
                const std::vector<test::PtyPeer::Passed>& passed)
{
    const std::uint64_t echoFrom = 4 + support + 27;
    constexpr int kChunks = 20;
    const std::size_t size = firmware / kChunks;
    if (arrivals.size() != support + firmware || size == 0 || passed.empty() ||
        passed.back().total != echoFrom + firmware + 9) {
        std::printf("step2_s nan\n");
        return;
    }
    const auto echoedAt = [&](std::uint64_t hostByte) {
        const auto it = std::upper_bound(passed.begin(), passed.end(), hostByte,
                                         [](std::uint64_t b, const test::PtyPeer::Passed& p) { return b < p.total; });
        return it->at;
    };
    const auto at = [&](std::size_t firmwareByte) { return arrivals[support + firmwareByte]; };
    Duration forced{0}, chunkWait{0}, pieceIdle{0};
    int pieceIdleCount = 0;
    for (std::size_t i = 1; i < firmware; ++i) {
        if (i % size == 0 && i / size < kChunks) {
            const Duration echoed = echoedAt(echoFrom + i - 1);
            forced += echoed - at(i - 1);
            chunkWait += at(i) - byteTime - echoed;
            if (std::getenv("NQV_BENCH_BOUNDARIES"))
                std::fprintf(stderr, "boundary %zu: echo held %.3f ms, then the client %.3f ms\n", i / size,
                             toSeconds(echoed - at(i - 1)) * 1000, toSeconds(at(i) - byteTime - echoed) * 1000);
        } else if (const Duration gap = at(i) - at(i - 1) - byteTime; gap > 1us) {
            pieceIdle += gap;
            ++pieceIdleCount;
        }
    }
    std::printf("step2_s %.6f\nstep2_line_s %.6f\n", toSeconds(at(firmware - 1) - at(0) + byteTime),
                toSeconds(byteTime * std::int64_t(firmware) + forced));
    std::printf("step2_chunk_wait_s %.6f\nstep2_piece_idle_s %.6f\nstep2_piece_idle_count %d\n", toSeconds(chunkWait),
                toSeconds(pieceIdle), pieceIdleCount);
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

    sim::MachineOptions options;
    options.recordLimit = sim::MachineOptions::kFullRecord;
    options.supportImageSize = supportSize;
    options.verifyTime = fromSeconds(verifySeconds);
    SteadyClock clock;
    const auto clockStart = std::chrono::steady_clock::now();
    // The tests' peer, run in real time: it plays the machine on the master side of a pty, holding
    // its bytes as the converter does.
    test::PtyPeer peer(clock, options, latency, true);
    std::printf("%s\n", peer.slavePath().c_str());
    std::fflush(stdout);

    std::optional<Duration> doneAt;
    while (!g_stop && clock.now() < fromSeconds(maxSeconds) && !peer.programClosed()) {
        if (peer.finished() && !doneAt)
            doneAt = clock.now();
        if (doneAt && clock.now() - *doneAt > kCloseWait)
            break;
        clock.sleepFor(20ms);
    }
    peer.stop();
    const sim::SimMachine& machine = peer.machine();
    const Duration firstByte = peer.firstByteAt();
    const Duration lastSent = peer.lastSentAt();
    std::size_t answerBytes = 0; // sent at the loader's rate other than echoes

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
    printStep2(loaderBytes, support, firmware, byteTime, peer.passedOn());
    if (firstByte != Duration::max())
        std::printf("first_byte_monotonic_s %.6f\n", toSeconds(clockStart.time_since_epoch() + firstByte));
    // When each phase began, on the monotonic clock: the clock runs at full speed from clockStart.
    const auto at = [&](const char* name, std::optional<Duration> t) {
        if (t)
            std::printf("at_%s_s %.6f\n", name, toSeconds(clockStart.time_since_epoch() + *t));
    };
    at("reset", rec.empty() ? std::nullopt : std::optional<Duration>(rec.front().time));
    at("step1", loaderBytes.empty() ? std::nullopt : std::optional<Duration>(loaderBytes.front()));
    at("step2", support < loaderBytes.size() ? std::optional<Duration>(loaderBytes[support]) : std::nullopt);
    at("verdict", loaderBytes.size() > support ? std::optional<Duration>(loaderBytes.back()) : std::nullopt);
    at("end", firstByte == Duration::max() ? std::nullopt : std::optional<Duration>(lastSent));
    std::fflush(stdout);
    return machine.phase() == sim::MachinePhase::Done ? 0 : 1;
}
