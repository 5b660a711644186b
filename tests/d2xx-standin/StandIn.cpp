// A stand-in for FTDI's D2XX driver library, for tests only: the same functions with the same calling
// convention, played by the simulated bus and machine. The program loads it as it would load FTDI's
// library, so the D2XX backend runs for real against it.
//
// Chosen by environment variables, which only this library reads:
//   NQV_STANDIN_SCENARIO      a set-up of the simulated bus, as for --simulate (default "happy"); a
//                             station's ("station:K", "station:NAME,...") puts each machine at a
//                             socket of its own, plugged in and pulled out at the scenario's times
//   NQV_STANDIN_BUSY          places ("sim-2,sim-3") whose converter another program holds open:
//                             listed as open, and refused by FT_OpenEx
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
// Tests in the same process set it up again with NQV_StandInRestart (below), on a clock of theirs.
//
// The place "sim-N" has the location id of bus 1 + (N-1) / 15, port 1 + (N-1) % 15: 0x11, 0x12, ...,
// as FTDI's library numbers a converter at that port of the root hub.
//
// FT_SetEventNotification (FT_EVENT_RXCHAR) is kept as the library keeps it: a thread of the
// stand-in's own signals the program's event at the moment bytes reach the host's queue, at every
// open converter (one bus or a station's sockets alike).
//
// Where the real library differs from the device interface, the stand-in behaves like the real one:
// a read time-out of 0 means "wait for ever". A read that would wait for ever ends the process with a
// message instead of hanging the test. Calls may come from several threads: one lock guards the
// handles and the device list (and the bus, with one bus); a station's sockets lock their own buses,
// so that the updates at different places run side by side.
#include "tests/d2xx-standin/Export.h"
#include "tests/d2xx-standin/Signal.h"

#include "link/Clock.h"
#include "sim/Scenarios.h"
#include "sim/SimBus.h"
#include "sim/SimStation.h"
#include "upload/UpdateInputs.h"
#include "upload/SupportImage.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

std::set<std::string> busyFromText(const std::string& text)
{
    std::set<std::string> places;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        if (comma > at)
            places.insert(text.substr(at, comma - at));
        at = comma + 1;
    }
    return places;
}

// An open converter: the backend that plays it and the handle it gave.
struct Route {
    DeviceBackend* backend = nullptr;
    std::unique_ptr<DeviceBackend> owned; // a station socket's own backend
    DeviceHandle inner = 0;
    std::string place;
    ULONG readTimeoutMs = 0; // as the library's user set it; the library's default: wait for ever
    UCHAR latencyMs = 16;    // FT_SetLatencyTimer's

    // FT_SetEventNotification's parameter while it is set.
    void* eventParam = nullptr;
    std::uint32_t seen = 0;                            // bytes waiting when last looked at (or signalled)
    std::chrono::steady_clock::time_point signalled{}; // the last signal
};

// What a call did to the bytes waiting for the program, for the event thread.
enum class Effect { None, Wrote, Took };

// One entry of the device-information list.
struct Entry {
    DevicePlace place;
    bool opened = false;
    FT_HANDLE handle = nullptr; // ours, when opened through this library
};

struct StandIn {
    std::unique_ptr<SteadyClock> ownClock;
    Clock& clock;
    std::unique_ptr<sim::SimBus> bus;         // the scenarios of --simulate: one bus
    std::unique_ptr<sim::SimStation> station; // a station's: a bus per socket
    // How many times faster than real time `clock` runs; 0: not in real time at all (a test's
    // virtual clock), where no thread could see bytes come and notification is refused.
    double speed;
    std::set<std::string> busyElsewhere;
    std::string recordPath;
    std::string reportPath;
    bool eventsRefused;

    std::mutex mutex; // the routes, the list, and with one bus every call on it
    std::map<std::uintptr_t, Route> routes;
    std::uintptr_t nextHandle = 1;
    std::vector<Entry> list; // as the last FT_CreateDeviceInfoList built it
    std::map<std::string, DWORD> locations;

    std::condition_variable changed; // a notification, a write or a read: look again
    std::thread eventThread;         // while any handle has a notification
    bool stopping = false;

    StandIn(const std::string& scenario, const std::string& busy, Clock* given, double givenSpeed)
        : ownClock(given ? nullptr : std::make_unique<SteadyClock>(speedFromEnvironment())),
          clock(given ? *given : *ownClock), speed(given ? givenSpeed : speedFromEnvironment()),
          busyElsewhere(busyFromText(busy)), recordPath(variable("NQV_STANDIN_RECORD", "")),
          reportPath(variable("NQV_STANDIN_REPORT", "")),
          eventsRefused(!variable("NQV_STANDIN_NO_EVENTS", "").empty() || !(speed > 0))
    {
        const std::size_t support = supportSizeFromEnvironment();
        std::string error;
        if (sim::isStationScenario(scenario)) {
            station = std::make_unique<sim::SimStation>(clock);
            if (!sim::applyStationScenario(scenario, *station, support, error))
                fail(error);
        } else {
            bus = std::make_unique<sim::SimBus>(clock);
            if (!sim::applyScenario(scenario, *bus, support))
                fail("unknown scenario '" + scenario + "' in NQV_STANDIN_SCENARIO");
        }
        if (const std::string v = variable("NQV_STANDIN_VERIFY_S", ""); !v.empty()) {
            char* end = nullptr;
            const double seconds = std::strtod(v.c_str(), &end);
            if (end != v.c_str() + v.size() || !(seconds >= 0))
                fail("NQV_STANDIN_VERIFY_S must be a number of seconds, not '" + v + "'");
            std::vector<sim::SimBus*> buses{bus.get()};
            if (station) {
                buses.clear();
                for (const DevicePlace& p : present())
                    buses.push_back(station->bus(p.place));
            }
            for (sim::SimBus* b : buses)
                for (std::size_t i = 0; b && i < b->deviceCount(); ++i)
                    if (sim::SimMachine* m = b->machine(i))
                        m->setVerifyTime(fromSeconds(seconds));
        }
    }
    ~StandIn()
    {
        std::unique_lock<std::mutex> held(mutex);
        stopEvents(held);
    }

    void record(const std::string& line) const
    {
        if (recordPath.empty())
            return;
        std::ofstream out(recordPath, std::ios::app);
        out << line << '\n';
    }

    // The converters attached now. Under `mutex`.
    std::vector<DevicePlace> present()
    {
        std::vector<DevicePlace> places;
        if (station)
            station->listPlaces(places);
        else
            bus->listPlaces(places);
        return places;
    }

    DWORD locationOf(const std::string& place)
    {
        if (const auto it = locations.find(place); it != locations.end())
            return it->second;
        // "sim-N" at the N-th port counting on from the first root hub; any other name after them.
        unsigned n = 0;
        if (place.starts_with("sim-")) {
            const auto [end, ec] = std::from_chars(place.data() + 4, place.data() + place.size(), n);
            if (ec != std::errc() || end != place.data() + place.size())
                n = 0;
        }
        if (n == 0)
            n = 1000 + unsigned(locations.size());
        const unsigned k = n - 1;
        const DWORD id = DWORD((1 + k / 15) << 4 | (1 + k % 15));
        locations.emplace(place, id);
        return id;
    }

    Route* routeOf(FT_HANDLE h)
    {
        const auto it = routes.find(reinterpret_cast<std::uintptr_t>(h));
        return it == routes.end() ? nullptr : &it->second;
    }
    bool isOpen(const std::string& place) const
    {
        return std::any_of(routes.begin(), routes.end(), [&](const auto& r) { return r.second.place == place; });
    }

    // Opens the converter at `place`. Under `mutex`.
    FtStatus open(const std::string& place, FT_HANDLE* handle)
    {
        if (busyElsewhere.contains(place) || isOpen(place))
            return FT_DEVICE_NOT_OPENED;
        Route r;
        r.place = place;
        if (station) {
            r.owned = station->backendFor(place);
            if (!r.owned)
                return FT_DEVICE_NOT_FOUND;
            r.backend = r.owned.get();
        } else {
            r.backend = bus.get();
        }
        const FtStatus st = r.backend->openByPlace(place, r.inner);
        if (st != FT_OK)
            return st;
        const std::uintptr_t h = nextHandle++;
        *handle = reinterpret_cast<FT_HANDLE>(h);
        routes.emplace(h, std::move(r));
        return FT_OK;
    }

    // What waits for the program at `r` and when the next byte comes. Under `mutex`.
    std::optional<sim::SimBus::Arrivals> arrivals(const Route& r)
    {
        return station ? station->arrivals(r.place, r.inner) : bus->arrivals(r.inner);
    }

    // Writes what the machine at `r` saw to the report file. Under `mutex`, no call running at `r`.
    void report(const Route& r)
    {
        sim::SimBus* b = station ? station->bus(r.place) : bus.get();
        if (reportPath.empty() || !b || r.inner == 0 || r.inner > b->deviceCount())
            return;
        const sim::SimMachine* m = b->machine(r.inner - 1);
        if (!m)
            return;
        const Duration first = m->received().empty() ? Duration::zero() : m->received().front().time;
        std::ofstream out(reportPath, std::ios::trunc);
        out << "phase " << (m->phase() == sim::MachinePhase::Done ? "done" : "unfinished") << '\n'
            << "support_bytes " << m->supportImageCount() << '\n'
            << "firmware_bytes " << m->firmwareCount() << '\n'
            << "exchange_s " << toSeconds(m->lastHostArrival() - first) << '\n';
    }

    // After a call at `r`. What the program took or dropped is no arrival: the next signal is for
    // bytes that come after. Bytes written are echoed: the next arrival comes sooner. Under `mutex`.
    void after(Route& r, Effect effect)
    {
        if (!r.eventParam || effect == Effect::None)
            return;
        if (effect == Effect::Took) {
            const auto a = arrivals(r);
            r.seen = a ? a->waiting : 0;
        }
        changed.notify_all();
    }

    bool anyNotified() const
    {
        return std::any_of(routes.begin(), routes.end(), [](const auto& r) { return r.second.eventParam; });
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
    // latency timer, it signals a handle at most once per latency period.
    void signalArrivals()
    {
        nameEventThread();
        std::unique_lock<std::mutex> held(mutex);
        while (!stopping) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            for (auto& [h, r] : routes) {
                if (!r.eventParam)
                    continue;
                const auto a = arrivals(r);
                if (!a)
                    continue;
                const auto realNow = std::chrono::steady_clock::now();
                const auto period = std::chrono::milliseconds(r.latencyMs);
                r.seen = std::min(r.seen, a->waiting); // the program took some
                if (a->waiting > r.seen && realNow >= r.signalled + period) {
                    signalRxEvent(r.eventParam);
                    r.signalled = realNow;
                    r.seen = a->waiting;
                }
                auto next = std::chrono::steady_clock::time_point::max();
                if (a->waiting > r.seen) {
                    next = r.signalled + period; // bytes not signalled yet: at the end of the period
                } else if (a->nextAt != Duration::max()) {
                    const double realS = std::max(toSeconds(a->nextAt - clock.now()) / speed, 50e-6);
                    next = std::max(realNow +
                                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(realS)),
                                    r.signalled + period);
                }
                until = std::min(until, next);
            }
            changed.wait_until(held, until);
        }
    }
};

std::mutex g_made;
std::unique_ptr<StandIn> g_standIn;

// Made on the first call, so that the machine's time starts when the program first looks for it.
StandIn& standIn()
{
    const std::lock_guard<std::mutex> lock(g_made);
    if (!g_standIn)
        g_standIn = std::make_unique<StandIn>(variable("NQV_STANDIN_SCENARIO", "happy"),
                                              variable("NQV_STANDIN_BUSY", ""), nullptr, 0);
    return *g_standIn;
}

FT_STATUS status(FtStatus st) { return static_cast<FT_STATUS>(st); }

// Runs `call` on the backend and handle behind `h`: under the lock with one bus; with a station's
// sockets outside it, as each socket locks its own bus. The event thread then learns `effect`.
template <typename Call> FT_STATUS onHandle(FT_HANDLE h, Call call, Effect effect = Effect::None)
{
    StandIn& s = standIn();
    std::unique_lock<std::mutex> lock(s.mutex);
    Route* r = s.routeOf(h);
    if (!r)
        return status(FT_INVALID_HANDLE);
    if (s.station)
        lock.unlock();
    const FtStatus st = call(*r);
    if (effect != Effect::None) {
        if (!lock.owns_lock()) {
            lock.lock();
            r = s.routeOf(h);
        }
        if (r)
            s.after(*r, effect);
    }
    return status(st);
}

} // namespace

// For tests that load the stand-in themselves: a new set-up in place of the one from the environment
// (open handles are forgotten), its machines running on `clock` (a nqv::Clock that outlives the
// set-up; nullptr: real time at NQV_STANDIN_SPEED), which runs `speed` times as fast as real time
// (0: not in real time, as a virtual clock: FT_SetEventNotification is refused then, since no byte
// comes while the program waits in real time). Not one of FTDI's functions.
NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL NQV_StandInRestart(const char* scenario, const char* busy, void* clock,
                                                              double speed)
{
    auto made =
        std::make_unique<StandIn>(scenario ? scenario : "happy", busy ? busy : "", static_cast<Clock*>(clock), speed);
    const std::lock_guard<std::mutex> lock(g_made);
    g_standIn = std::move(made);
    return status(FT_OK);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_ListDevices(void* arg1, void* arg2, DWORD flags)
{
    StandIn& s = standIn();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (flags == FT_LIST_NUMBER_ONLY) {
        if (!arg1)
            return status(FT_INVALID_PARAMETER);
        std::uint32_t n = 0;
        FtStatus st = FT_OK;
        if (s.station)
            n = std::uint32_t(s.present().size());
        else
            st = s.bus->countDevices(n);
        *static_cast<DWORD*>(arg1) = n;
        return status(st);
    }
    if (flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER)) {
        if (!arg2)
            return status(FT_INVALID_PARAMETER);
        // The index comes as the pointer's value, not through it.
        const auto index = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arg1));
        std::string serial;
        FtStatus st = FT_OK;
        if (s.station) {
            const auto places = s.present();
            if (index >= places.size())
                st = FT_DEVICE_NOT_FOUND;
            else if (!places[index].serial)
                st = FT_OTHER_ERROR;
            else
                serial = *places[index].serial;
        } else {
            st = s.bus->serialNumberByIndex(index, serial);
        }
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
    if (!handle || (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_LOCATION))
        return status(FT_INVALID_PARAMETER);
    StandIn& s = standIn();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (flags == FT_OPEN_BY_LOCATION) {
        // The location id comes as the pointer's value.
        const auto location = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(arg));
        for (const DevicePlace& p : s.present())
            if (s.locationOf(p.place) == location)
                return status(s.open(p.place, handle));
        return status(FT_DEVICE_NOT_FOUND);
    }
    if (!arg)
        return status(FT_INVALID_PARAMETER);
    const std::string serial = static_cast<const char*>(arg);
    if (s.station) {
        for (const DevicePlace& p : s.present())
            if (p.serial == serial && !s.isOpen(p.place))
                return status(s.open(p.place, handle));
        return status(FT_DEVICE_NOT_FOUND);
    }
    // One bus: as the bus opens by serial number (which of two machines, and the bus's faults).
    Route r;
    r.backend = s.bus.get();
    const FtStatus st = s.bus->openBySerialNumber(serial, r.inner);
    if (st != FT_OK)
        return status(st);
    const std::uintptr_t h = s.nextHandle++;
    *handle = reinterpret_cast<FT_HANDLE>(h);
    s.routes.emplace(h, std::move(r));
    return status(FT_OK);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_Close(FT_HANDLE handle)
{
    StandIn& s = standIn();
    std::unique_lock<std::mutex> lock(s.mutex);
    Route* r = s.routeOf(handle);
    if (!r)
        return status(FT_INVALID_HANDLE);
    s.report(*r);
    const FtStatus st = r->backend->close(r->inner);
    if (st == FT_OK) {
        s.routes.erase(reinterpret_cast<std::uintptr_t>(handle));
        if (!s.anyNotified())
            s.stopEvents(lock);
    }
    return status(st);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_ResetDevice(FT_HANDLE handle)
{
    return onHandle(
        handle, [](Route& r) { return r.backend->resetDevice(r.inner); }, Effect::Took);
}

// The simulated converter empties both directions at once; a purge of one direction drops both.
NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_Purge(FT_HANDLE handle, ULONG mask)
{
    if (mask == 0 || (mask & ~(FT_PURGE_RX | FT_PURGE_TX)))
        return status(FT_INVALID_PARAMETER);
    return onHandle(
        handle, [](Route& r) { return r.backend->resetDevice(r.inner); }, Effect::Took);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                                                     UCHAR parity)
{
    standIn().record("FT_SetDataCharacteristics " + std::to_string(wordLength) + " " + std::to_string(stopBits) + " " +
                     std::to_string(parity));
    return onHandle(handle,
                    [&](Route& r) { return r.backend->setDataCharacteristics(r.inner, wordLength, stopBits, parity); });
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetBaudRate(FT_HANDLE handle, ULONG baud)
{
    standIn().record("FT_SetBaudRate " + std::to_string(baud));
    return onHandle(handle, [&](Route& r) { return r.backend->setBaudRate(r.inner, baud); });
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs)
{
    return onHandle(handle, [&](Route& r) {
        const FtStatus st = r.backend->setTimeouts(r.inner, readMs, writeMs);
        if (st == FT_OK)
            r.readTimeoutMs = readMs;
        return st;
    });
}

// The simulated converter passes bytes on at once; the timer only spaces the event's signals.
NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetLatencyTimer(FT_HANDLE handle, UCHAR ms)
{
    // Under the stand-in's lock, which the event thread reads it under.
    StandIn& s = standIn();
    const std::lock_guard<std::mutex> lock(s.mutex);
    Route* r = s.routeOf(handle);
    if (!r)
        return status(FT_INVALID_HANDLE);
    if (ms < 2)
        return status(FT_INVALID_PARAMETER);
    r->latencyMs = ms;
    return status(FT_OK);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_GetLatencyTimer(FT_HANDLE handle, UCHAR* ms)
{
    StandIn& s = standIn();
    const std::lock_guard<std::mutex> lock(s.mutex);
    Route* r = s.routeOf(handle);
    if (!r)
        return status(FT_INVALID_HANDLE);
    if (!ms)
        return status(FT_INVALID_PARAMETER);
    *ms = r->latencyMs;
    return status(FT_OK);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes)
{
    if (!rxBytes)
        return status(FT_INVALID_PARAMETER);
    return onHandle(handle, [&](Route& r) {
        std::uint32_t n = 0;
        const FtStatus st = r.backend->getQueueStatus(r.inner, n);
        if (st == FT_OK)
            *rxBytes = n;
        return st;
    });
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_Write(FT_HANDLE handle, void* data, DWORD n, DWORD* written)
{
    if (!written || (!data && n))
        return status(FT_INVALID_PARAMETER);
    return onHandle(
        handle,
        [&](Route& r) {
            std::uint32_t w = 0;
            const FtStatus st = r.backend->write(r.inner, static_cast<const std::uint8_t*>(data), n, w);
            *written = w;
            return st;
        },
        Effect::Wrote);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_Read(FT_HANDLE handle, void* data, DWORD n, DWORD* got)
{
    if (!got || (!data && n))
        return status(FT_INVALID_PARAMETER);
    return onHandle(
        handle,
        [&](Route& r) {
            std::uint32_t g = 0;
            const FtStatus st = r.backend->read(r.inner, static_cast<std::uint8_t*>(data), n, g);
            *got = g;
            if (st == FT_OK && g < n && r.readTimeoutMs == 0)
                fail("FT_Read asked for " + std::to_string(n) + " bytes with the read time-out 0 while " +
                     std::to_string(g) + " were waiting: FTDI's library would wait for ever");
            return st;
        },
        Effect::Took);
}

// The list of the converters attached now, each open one flagged (by this library's user or by
// another program); an open converter's entry carries no serial number or description.
NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_CreateDeviceInfoList(DWORD* count)
{
    if (!count)
        return status(FT_INVALID_PARAMETER);
    StandIn& s = standIn();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.list.clear();
    for (DevicePlace& p : s.present()) {
        Entry e;
        for (const auto& [h, r] : s.routes)
            if (r.place == p.place)
                e.handle = reinterpret_cast<FT_HANDLE>(h);
        e.opened = e.handle || s.busyElsewhere.contains(p.place);
        e.place = std::move(p);
        s.list.push_back(std::move(e));
    }
    *count = DWORD(s.list.size());
    return status(FT_OK);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id,
                                                                  DWORD* locationId, void* serialNumber,
                                                                  void* description, FT_HANDLE* handle)
{
    if (!flags || !type || !id || !locationId || !serialNumber || !description || !handle)
        return status(FT_INVALID_PARAMETER);
    StandIn& s = standIn();
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (index >= s.list.size())
        return status(FT_DEVICE_NOT_FOUND);
    const Entry& e = s.list[index];
    *flags = e.opened ? FT_FLAGS_OPENED : 0;
    *type = 5;        // an FT232R, as in the machine
    *id = 0x04036001; // FTDI's vendor id and the FT232R's product id
    *locationId = s.locationOf(e.place.place);
    const std::string serial = e.opened || !e.place.serial ? "" : *e.place.serial;
    const std::string text = e.opened ? "" : "NQV machine";
    const std::size_t n = std::min(serial.size(), kInfoSerialBufferSize - 1);
    std::memcpy(serialNumber, serial.data(), n);
    static_cast<char*>(serialNumber)[n] = '\0';
    std::memcpy(description, text.data(), text.size());
    static_cast<char*>(description)[text.size()] = '\0';
    *handle = e.handle;
    return status(FT_OK);
}

// The library signals the event with every byte that reaches the host's queue (FT_EVENT_RXCHAR);
// mask 0 ends the notification. Other events are not played.
NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetEventNotification(FT_HANDLE handle, DWORD mask, void* param)
{
    StandIn& s = standIn();
    const std::lock_guard<std::mutex> lock(s.mutex);
    Route* r = s.routeOf(handle);
    if (!r)
        return status(FT_INVALID_HANDLE);
    if (s.eventsRefused)
        return status(FT_NOT_SUPPORTED);
    if (mask == 0) {
        r->eventParam = nullptr;
        return status(FT_OK);
    }
    if (mask != FT_EVENT_RXCHAR || !param)
        return status(FT_INVALID_PARAMETER);
    const auto a = s.arrivals(*r);
    r->eventParam = param;
    r->seen = a ? a->waiting : 0;
    r->signalled = {};
    s.startEvents();
    return status(FT_OK);
}
