#include "tests/linux/PtyPeer.h"

#include "link/linux/SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace nqv::test {

namespace {

// Upper bound of one wait when the machine expects nothing, so that stop and unplug stay prompt
// even if a wake-up were missed.
constexpr Duration kIdleWait = 50ms;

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

PtyPeer::PtyPeer(Clock& clock, sim::MachineOptions options, Duration latency, bool packets, LineSource lineSource)
    : m_clock(clock), m_machine(std::move(options)), m_latency(latency), m_packets(packets),
      m_lineSource(std::move(lineSource))
{
    if (pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread([this] { run(); });
}

PtyPeer::~PtyPeer()
{
    stop();
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

void PtyPeer::wake()
{
    const char c = 1;
    [[maybe_unused]] const ssize_t r = ::write(m_wake[1], &c, 1);
}

void PtyPeer::stop()
{
    m_stop = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
}

void PtyPeer::unplug()
{
    m_unplugRequested = true;
    wake();
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, 2s, [this] { return m_unplugged.load(); });
}

void PtyPeer::closeMaster()
{
    {
        // Closed and marked under one lock: whoever saw the hang-up and asks unplugged() then
        // learns it, however the threads were scheduled in between.
        std::lock_guard lock(m_mutex);
        m_unpluggedAt = m_clock.now().count(); // what a test times the program's answer from
        m_pty.closeMaster();
        m_unplugged = true;
    }
    m_changed.notify_all();
}

void PtyPeer::run()
{
    const int master = m_pty.master();
    std::vector<std::uint8_t> held;   // with m_packets: in the converter, not yet passed on
    Duration heldSince{0};            // when the first of them came: the latency timer runs from it
    std::vector<std::uint8_t> toHost; // answers due, not yet taken by the pty
    sim::LineSettings line = m_machine.hostLine();
    bool lineKnown = false;

    while (!m_stop) {
        if (m_unplugRequested) {
            closeMaster();
            break;
        }
        const Duration now = m_clock.now();
        // The rate and format the program set on its side of the pty, as a converter would be set.
        if (const auto f = m_lineSource ? m_lineSource() : readLineFormat(master)) {
            const sim::LineSettings s = toSettings(*f);
            if (!lineKnown || s != line) {
                m_machine.setHostLine(s, now);
                line = s;
                lineKnown = true;
            }
        }
        std::uint8_t buf[4096];
        for (;;) {
            const ssize_t r = ::read(master, buf, sizeof buf);
            if (r <= 0)
                break;
            if (m_firstByte.load() == Duration::max().count())
                m_firstByte = now.count();
            m_machine.hostSend(buf, std::size_t(r), now);
        }
        m_machine.advanceTo(now);
        std::vector<std::uint8_t>& into = m_packets ? held : toHost;
        while (m_machine.hostQueueSize() > 0) {
            if (into.empty())
                heldSince = now;
            const std::size_t at = into.size();
            into.resize(at + m_machine.hostQueueSize());
            into.resize(at + m_machine.hostTake(into.data() + at, into.size() - at));
        }
        // Full packets go at once; the rest when the latency timer runs out.
        const std::size_t pass =
            !held.empty() && now >= heldSince + m_latency ? held.size() : held.size() / kPacketBytes * kPacketBytes;
        if (pass > 0) {
            toHost.insert(toHost.end(), held.begin(), held.begin() + std::ptrdiff_t(pass));
            held.erase(held.begin(), held.begin() + std::ptrdiff_t(pass));
            heldSince = now;
        }
        if (m_machine.pulledOut()) {
            closeMaster();
            if (m_onPulledOut)
                m_onPulledOut();
            break;
        }
        while (!toHost.empty()) {
            const ssize_t r = ::write(master, toHost.data(), toHost.size());
            if (r <= 0)
                break;
            toHost.erase(toHost.begin(), toHost.begin() + r);
            m_lastSent = m_clock.now().count();
            m_passedOn.push_back(
                {(m_passedOn.empty() ? 0 : m_passedOn.back().total) + std::uint64_t(r), Duration(m_lastSent.load())});
        }
        if (!m_finished && m_machine.phase() == sim::MachinePhase::Done && toHost.empty() && held.empty() &&
            !m_machine.nextEventTime())
            m_finished = true;

        Duration wait = kIdleWait;
        if (m_packets) {
            Duration until = m_clock.now() + kIdleWait;
            if (const auto next = m_machine.nextEventTime())
                until = std::min(until, *next);
            if (!held.empty())
                until = std::min(until, heldSince + m_latency);
            wait = std::clamp<Duration>(until - m_clock.now(), Duration::zero(), kIdleWait);
        } else if (const auto next = m_machine.nextEventTime()) {
            wait = std::clamp(*next + m_latency - m_clock.now(), Duration::zero(), kIdleWait);
        }
        // A master whose program has gone away reports a hang-up at once, every time: once the
        // machine is done, that is the end of the exchange, and only the wake-up is waited for.
        pollfd p[2] = {{m_wake[0], POLLIN, 0},
                       {m_programClosed ? -1 : master, short(POLLIN | (toHost.empty() ? 0 : POLLOUT)), 0}};
        const auto ns = wait.count();
        const timespec ts{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        ppoll(p, 2, &ts, nullptr);
        if (m_finished && (p[1].revents & POLLHUP))
            m_programClosed = true;
        char drain[64];
        while (::read(m_wake[0], drain, sizeof drain) > 0) {}
    }
}

} // namespace nqv::test
