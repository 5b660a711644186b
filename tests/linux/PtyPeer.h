#pragma once
// The simulated machine on the master side of a pseudo-terminal, run by a thread of its own: it
// takes what the program wrote, judges it at the rate and format the program set on the tty, and
// writes the machine's answers back at the times the machine sends them. The pty itself passes bytes
// at once; the line time comes from the machine.
#include "link/Clock.h"
#include "link/linux/SerialLine.h"
#include "sim/SimMachine.h"
#include "tests/linux/Pty.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nqv::test {

class PtyPeer {
public:
    // `latency`: like the converter's latency timer, bytes that reach it are passed on together
    // this long after the first of them. With `packets`, the machine's bytes are held as the
    // converter holds them: a full USB packet (kPacketBytes) goes at once, the rest when the
    // latency timer has run out after the first byte held (the benchmark's model; off for tests).
    //
    // `lineSource`: where the rate and format the machine hears come from, in place of the pty's own
    // settings; for a line whose far end sets the pty to something else than the converter runs
    // (an emulator that rounds the rate to the nearest standard one). Nothing: not known yet.
    using LineSource = std::function<std::optional<LineFormat>()>;
    PtyPeer(Clock& clock, sim::MachineOptions options, Duration latency = 1ms, bool packets = false,
            LineSource lineSource = {});

    // The data bytes in one of the converter's USB packets (64 less its two status bytes).
    static constexpr std::size_t kPacketBytes = 62;
    ~PtyPeer();

    const std::string& slavePath() const { return m_pty.slavePath(); }

    // Pulls the machine out: the master is closed. Returns once that has happened.
    void unplug();
    // Runs on the peer's thread when the machine pulled itself out (MachineOptions::unplugAtStep2Byte).
    void setOnPulledOut(std::function<void()> f) { m_onPulledOut = std::move(f); }
    bool unplugged() const
    {
        std::lock_guard lock(m_mutex);
        return m_unplugged;
    }

    // When the first byte came from the program, and when the last answer byte went to it, on the
    // peer's clock (Duration::max() and 0 until then): what the benchmark times the exchange by.
    Duration firstByteAt() const { return Duration(m_firstByte.load()); }
    Duration lastSentAt() const { return Duration(m_lastSent.load()); }
    // The machine has given its verdict and every answer byte is with the program.
    bool finished() const { return m_finished; }
    // Once finished: the program has closed its side of the pty.
    bool programClosed() const { return m_programClosed; }
    // When the master was closed, on the peer's clock; meaningful once unplugged().
    Duration unpluggedAt() const { return Duration(m_unpluggedAt.load()); }

    // Ends the thread; the machine may be looked at afterwards.
    void stop();
    const sim::SimMachine& machine() const { return m_machine; }
    // Once stopped: each write of answer bytes to the program, as how many had gone in all after it
    // and when (what the benchmark times the program's answers by).
    struct Passed {
        std::uint64_t total;
        Duration at;
    };
    const std::vector<Passed>& passedOn() const { return m_passedOn; }

private:
    void run();
    void wake();
    void closeMaster();

    Clock& m_clock;
    sim::SimMachine m_machine;
    Duration m_latency;
    bool m_packets;
    LineSource m_lineSource;
    PtyPair m_pty;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_unplugRequested{false};
    std::atomic<Duration::rep> m_unpluggedAt{0};
    std::atomic<bool> m_unplugged{false};
    std::atomic<Duration::rep> m_firstByte{Duration::max().count()};
    std::atomic<Duration::rep> m_lastSent{0};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_programClosed{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_onPulledOut;
    std::vector<Passed> m_passedOn; // the peer's thread's until it is stopped
    std::thread m_thread;
};

} // namespace nqv::test
