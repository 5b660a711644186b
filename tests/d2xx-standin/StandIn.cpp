// A stand-in for FTDI's D2XX driver library, for tests only: the same functions with the same calling
// convention, played by the simulated bus and machine. The program loads it as it would load FTDI's
// library, so the D2XX backend runs for real against it.
//
// Chosen by environment variables, which only this library reads:
//   NQV_STANDIN_SCENARIO      a set-up of the simulated bus, as for --simulate (default "happy")
//   NQV_STANDIN_SPEED         how many times faster than real time the machine runs (default 1)
//   NQV_STANDIN_SUPPORT_SIZE  bytes (with the leading "A") the simulated loader expects in step 1
//                             (default: the support image built into the programs)
//   NQV_STANDIN_RECORD        a file to which every rate and data format set is appended, one a line:
//                             "FT_SetBaudRate 38400", "FT_SetDataCharacteristics 8 0 0"
//   NQV_STANDIN_VERIFY_S      seconds the machine checks the firmware before its verdict (default 0.3)
//   NQV_STANDIN_NO_EVENTS     when set, FT_SetEventNotification fails as an old library's would
//   NQV_STANDIN_REPORT        a file to which FT_Close writes what the machine saw, as "key value"
//                             lines (the benchmark's): phase, support_bytes, firmware_bytes, and
//                             exchange_s from the first byte it received to the last it sent
//
// FT_SetEventNotification (FT_EVENT_RXCHAR) is kept as the library keeps it: a thread of the
// stand-in's own signals the program's event at the moment bytes reach the host's queue.
//
// Where the real library differs from the device interface, the stand-in behaves like the real one:
// a read time-out of 0 means "wait for ever". A read that would wait for ever ends the process with a
// message instead of hanging the test.
#include "tests/d2xx-standin/Export.h"
#include "tests/d2xx-standin/Signal.h"

#include "link/Clock.h"
#include "sim/Scenarios.h"
#include "sim/SimBus.h"
#include "upload/UpdateInputs.h"
#include "upload/SupportImage.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using namespace nqv;
using namespace nqv::d2xx;

namespace {

[[noreturn]] void fail(const std::string& text)
{
    std::fprintf(stderr, "D2XX stand-in: %s\n", text.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string variable(const char* name, const std::string& otherwise)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : otherwise;
}

double speedFromEnvironment()
{
    const std::string text = variable("NQV_STANDIN_SPEED", "1");
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !(v > 0))
        fail("NQV_STANDIN_SPEED must be a positive number, not '" + text + "'");
    return v;
}

std::size_t supportSizeFromEnvironment()
{
    const char* v = std::getenv("NQV_STANDIN_SUPPORT_SIZE");
    if (!v || !*v)
        return stagedSupportImage(builtInSupportImage()).size();
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (*end != '\0' || n == 0)
        fail(std::string("NQV_STANDIN_SUPPORT_SIZE must be a byte count, not '") + v + "'");
    return std::size_t(n);
}

struct StandIn {
    // The program's calls and the event thread take turns: the simulated bus is not shared.
    std::mutex lock;
    double speed;
    SteadyClock clock;
    sim::SimBus bus;
    std::string recordPath;
    std::string reportPath;
    bool eventsRefused;
    std::map<DeviceHandle, ULONG> readTimeoutMs; // per open handle, as the library's user set it
    std::map<DeviceHandle, UCHAR> latencyMs;     // per open handle: FT_SetLatencyTimer's, else 16

    struct Notification {
        void* param = nullptr;
        std::uint32_t seen = 0;                            // bytes waiting when last looked at (or signalled)
        std::chrono::steady_clock::time_point signalled{}; // the last signal
    };
    std::map<DeviceHandle, Notification> notifications;
    std::condition_variable changed; // a notification, a write or a read: look again
    std::thread eventThread;         // while any handle has a notification
    bool stopping = false;

    StandIn()
        : speed(speedFromEnvironment()), clock(speed), bus(clock), recordPath(variable("NQV_STANDIN_RECORD", "")),
          reportPath(variable("NQV_STANDIN_REPORT", "")), eventsRefused(!variable("NQV_STANDIN_NO_EVENTS", "").empty())
    {
        const std::string scenario = variable("NQV_STANDIN_SCENARIO", "happy");
        if (!sim::applyScenario(scenario, bus, supportSizeFromEnvironment()))
            fail("unknown scenario '" + scenario + "' in NQV_STANDIN_SCENARIO");
        if (const std::string v = variable("NQV_STANDIN_VERIFY_S", ""); !v.empty()) {
            char* end = nullptr;
            const double seconds = std::strtod(v.c_str(), &end);
            if (end != v.c_str() + v.size() || !(seconds >= 0))
                fail("NQV_STANDIN_VERIFY_S must be a number of seconds, not '" + v + "'");
            for (std::size_t i = 0; i < bus.deviceCount(); ++i)
                if (sim::SimMachine* m = bus.machine(i))
                    m->setVerifyTime(fromSeconds(seconds));
        }
    }
    ~StandIn()
    {
        std::unique_lock<std::mutex> held(lock);
        stopEvents(held);
    }

    void record(const std::string& line) const
    {
        if (recordPath.empty())
            return;
        std::ofstream out(recordPath, std::ios::app);
        out << line << '\n';
    }

    void report(DeviceHandle h)
    {
        if (reportPath.empty() || h == 0 || h > bus.deviceCount())
            return;
        const sim::SimMachine* m = bus.machine(h - 1);
        if (!m)
            return;
        const Duration first = m->received().empty() ? Duration::zero() : m->received().front().time;
        std::ofstream out(reportPath, std::ios::trunc);
        out << "phase " << (m->phase() == sim::MachinePhase::Done ? "done" : "unfinished") << '\n'
            << "support_bytes " << m->supportImageCount() << '\n'
            << "firmware_bytes " << m->firmwareCount() << '\n'
            << "exchange_s " << toSeconds(m->lastHostArrival() - first) << '\n';
    }

    // What the program took or dropped is no arrival: the next signal is for bytes that come after.
    void noteTaken(DeviceHandle h)
    {
        const auto n = notifications.find(h);
        if (n == notifications.end())
            return;
        const auto a = bus.arrivals(h);
        n->second.seen = a ? a->waiting : 0;
        changed.notify_all();
    }

    void startEvents()
    {
        if (!eventThread.joinable())
            eventThread = std::thread([this] { signalArrivals(); });
        changed.notify_all();
    }
    // Ends the event thread (before the library is unloaded, which would pull its code away).
    void stopEvents(std::unique_lock<std::mutex>& held)
    {
        if (!eventThread.joinable())
            return;
        stopping = true;
        changed.notify_all();
        held.unlock();
        eventThread.join();
        held.lock();
        stopping = false;
    }

    // The event thread: sleeps until the next byte of any notified handle reaches the host, then
    // signals that handle's event. Like the converter, which passes bytes on in packets at its
    // latency timer, it signals a handle at most once per latency period. Like the converter, which passes bytes on in
    // packets at its latency timer, it signals a handle at most once per latency period.
    void signalArrivals()
    {
        nameEventThread();
        std::unique_lock<std::mutex> held(lock);
        while (!stopping) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            for (auto& [h, n] : notifications) {
                const auto a = bus.arrivals(h);
                if (!a)
                    continue;
                const auto realNow = std::chrono::steady_clock::now();
                const auto period = std::chrono::milliseconds(latencyMs.count(h) ? latencyMs[h] : 16);
                n.seen = std::min(n.seen, a->waiting); // the program took some
                if (a->waiting > n.seen && realNow >= n.signalled + period) {
                    signalRxEvent(n.param);
                    n.signalled = realNow;
                    n.seen = a->waiting;
                }
                auto next = std::chrono::steady_clock::time_point::max();
                if (a->waiting > n.seen) {
                    next = n.signalled + period; // bytes not signalled yet: at the end of the period
                } else if (a->nextAt != Duration::max()) {
                    const double realS = std::max(toSeconds(a->nextAt - clock.now()) / speed, 50e-6);
                    next = std::max(realNow +
                                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(realS)),
                                    n.signalled + period);
                }
                until = std::min(until, next);
            }
            changed.wait_until(held, until);
        }
    }
};

// Made on the first call, so that the machine's time starts when the program first looks for it.
StandIn& standIn()
{
    static StandIn s;
    return s;
}

DeviceHandle handleOf(FT_HANDLE h) { return reinterpret_cast<DeviceHandle>(h); }

FT_STATUS status(FtStatus st) { return static_cast<FT_STATUS>(st); }

// Every call of the program holds the stand-in for its whole length, as the event thread does.
class Turn {
public:
    Turn() : m_held(standIn().lock) {}
    std::unique_lock<std::mutex>& held() { return m_held; }

private:
    std::unique_lock<std::mutex> m_held;
};

} // namespace

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_ListDevices(void* arg1, void* arg2, DWORD flags)
{
    Turn turn;
    StandIn& s = standIn();
    if (flags == FT_LIST_NUMBER_ONLY) {
        if (!arg1)
            return status(FT_INVALID_PARAMETER);
        std::uint32_t n = 0;
        const FtStatus st = s.bus.countDevices(n);
        *static_cast<DWORD*>(arg1) = n;
        return status(st);
    }
    if (flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER)) {
        if (!arg2)
            return status(FT_INVALID_PARAMETER);
        // The index comes as the pointer's value, not through it.
        const auto index = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arg1));
        std::string serial;
        const FtStatus st = s.bus.serialNumberByIndex(index, serial);
        if (st == FT_OK) {
            char* out = static_cast<char*>(arg2);
            const std::size_t n = std::min(serial.size(), kSerialBufferSize - 1);
            std::memcpy(out, serial.data(), n);
            out[n] = '\0';
        }
        return status(st);
    }
    return status(FT_INVALID_PARAMETER);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle)
{
    Turn turn;
    if (flags != FT_OPEN_BY_SERIAL_NUMBER || !arg || !handle)
        return status(FT_INVALID_PARAMETER);
    StandIn& s = standIn();
    DeviceHandle h = 0;
    const FtStatus st = s.bus.openBySerialNumber(static_cast<const char*>(arg), h);
    if (st == FT_OK) {
        *handle = reinterpret_cast<FT_HANDLE>(h);
        s.readTimeoutMs[h] = 0; // the library's default: wait for ever
    }
    return status(st);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_Close(FT_HANDLE handle)
{
    Turn turn;
    StandIn& s = standIn();
    s.report(handleOf(handle));
    const FtStatus st = s.bus.close(handleOf(handle));
    if (st == FT_OK) {
        s.readTimeoutMs.erase(handleOf(handle));
        s.latencyMs.erase(handleOf(handle));
        s.notifications.erase(handleOf(handle));
        if (s.notifications.empty())
            s.stopEvents(turn.held());
    }
    return status(st);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_ResetDevice(FT_HANDLE handle)
{
    Turn turn;
    const FtStatus st = standIn().bus.resetDevice(handleOf(handle));
    standIn().noteTaken(handleOf(handle));
    return status(st);
}

// The simulated converter empties both directions at once; a purge of one direction drops both.
NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_Purge(FT_HANDLE handle, ULONG mask)
{
    Turn turn;
    if (mask == 0 || (mask & ~(FT_PURGE_RX | FT_PURGE_TX)))
        return status(FT_INVALID_PARAMETER);
    const FtStatus st = standIn().bus.resetDevice(handleOf(handle));
    standIn().noteTaken(handleOf(handle));
    return status(st);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                                                     UCHAR parity)
{
    Turn turn;
    StandIn& s = standIn();
    s.record("FT_SetDataCharacteristics " + std::to_string(wordLength) + " " + std::to_string(stopBits) + " " +
             std::to_string(parity));
    return status(s.bus.setDataCharacteristics(handleOf(handle), wordLength, stopBits, parity));
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetBaudRate(FT_HANDLE handle, ULONG baud)
{
    Turn turn;
    StandIn& s = standIn();
    s.record("FT_SetBaudRate " + std::to_string(baud));
    return status(s.bus.setBaudRate(handleOf(handle), baud));
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs)
{
    Turn turn;
    StandIn& s = standIn();
    const FtStatus st = s.bus.setTimeouts(handleOf(handle), readMs, writeMs);
    if (st == FT_OK)
        s.readTimeoutMs[handleOf(handle)] = readMs;
    return status(st);
}

// The simulated converter passes bytes on at once; the timer only spaces the event's signals.
NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetLatencyTimer(FT_HANDLE handle, UCHAR ms)
{
    Turn turn;
    if (!standIn().readTimeoutMs.count(handleOf(handle)))
        return status(FT_INVALID_HANDLE);
    if (ms < 2)
        return status(FT_INVALID_PARAMETER);
    standIn().latencyMs[handleOf(handle)] = ms;
    return status(FT_OK);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes)
{
    Turn turn;
    if (!rxBytes)
        return status(FT_INVALID_PARAMETER);
    std::uint32_t n = 0;
    const FtStatus st = standIn().bus.getQueueStatus(handleOf(handle), n);
    if (st == FT_OK)
        *rxBytes = n;
    return status(st);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_Write(FT_HANDLE handle, void* data, DWORD n, DWORD* written)
{
    Turn turn;
    if (!written || (!data && n))
        return status(FT_INVALID_PARAMETER);
    std::uint32_t w = 0;
    const FtStatus st = standIn().bus.write(handleOf(handle), static_cast<const std::uint8_t*>(data), n, w);
    *written = w;
    standIn().changed.notify_all(); // bytes to echo: the next arrival comes sooner
    return status(st);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_Read(FT_HANDLE handle, void* data, DWORD n, DWORD* got)
{
    Turn turn;
    if (!got || (!data && n))
        return status(FT_INVALID_PARAMETER);
    StandIn& s = standIn();
    const DeviceHandle h = handleOf(handle);
    std::uint32_t g = 0;
    const FtStatus st = s.bus.read(h, static_cast<std::uint8_t*>(data), n, g);
    *got = g;
    s.noteTaken(h);
    const auto t = s.readTimeoutMs.find(h);
    if (st == FT_OK && g < n && t != s.readTimeoutMs.end() && t->second == 0)
        fail("FT_Read asked for " + std::to_string(n) + " bytes with the read time-out 0 while " + std::to_string(g) +
             " were waiting: FTDI's library would wait for ever");
    return status(st);
}

// The library signals the event with every byte that reaches the host's queue (FT_EVENT_RXCHAR);
// mask 0 ends the notification. Other events are not played.
NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetEventNotification(FT_HANDLE handle, DWORD mask, void* param)
{
    Turn turn;
    StandIn& s = standIn();
    const DeviceHandle h = handleOf(handle);
    if (!s.readTimeoutMs.count(h))
        return status(FT_INVALID_HANDLE);
    if (s.eventsRefused)
        return status(FT_NOT_SUPPORTED);
    if (mask == 0) {
        s.notifications.erase(h);
        return status(FT_OK);
    }
    if (mask != FT_EVENT_RXCHAR || !param)
        return status(FT_INVALID_PARAMETER);
    const auto a = s.bus.arrivals(h);
    s.notifications[h] = {param, a ? a->waiting : 0};
    s.startEvents();
    return status(FT_OK);
}
