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

PtyPeer::PtyPeer(Clock& clock, sim::MachineOptions options, Duration latency)
    : m_clock(clock), m_machine(std::move(options)), m_latency(latency)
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
    m_changed.wait_for(lock, 2s, [this] { return m_masterClosed; });
}

void PtyPeer::closeMaster()
{
    // Said before it happens: the program sees the hang-up at once and may be done before this
    // thread runs again, and whoever then asks must already find the machine pulled out.
    m_unpluggedAt = m_clock.now().count();
    m_unplugged = true;
    m_pty.closeMaster();
    {
        std::lock_guard lock(m_mutex);
        m_masterClosed = true;
    }
    m_changed.notify_all();
}

void PtyPeer::run()
{
    const int master = m_pty.master();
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
        if (const auto f = readLineFormat(master)) {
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
            m_machine.hostSend(buf, std::size_t(r), now);
        }
        m_machine.advanceTo(now);
        while (m_machine.hostQueueSize() > 0) {
            const std::size_t at = toHost.size();
            toHost.resize(at + m_machine.hostQueueSize());
            toHost.resize(at + m_machine.hostTake(toHost.data() + at, toHost.size() - at));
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
        }

        Duration wait = kIdleWait;
        if (const auto next = m_machine.nextEventTime())
            wait = std::clamp(*next + m_latency - m_clock.now(), Duration::zero(), kIdleWait);
        pollfd p[2] = {{m_wake[0], POLLIN, 0}, {master, short(POLLIN | (toHost.empty() ? 0 : POLLOUT)), 0}};
        const auto ns = wait.count();
        const timespec ts{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        ppoll(p, 2, &ts, nullptr);
        char drain[64];
        while (::read(m_wake[0], drain, sizeof drain) > 0) {}
    }
}

} // namespace nqv::test
