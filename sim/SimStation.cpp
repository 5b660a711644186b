#include "sim/SimStation.h"

#include "sim/Scenarios.h"

#include <charconv>

namespace nqv::sim {

namespace {

// A socket's own view of time: the shared clock, running `delay` behind.
class DelayedClock final : public Clock {
public:
    DelayedClock(Clock& clock, Duration delay) : m_clock(clock), m_delay(delay) {}
    Duration now() const override { return m_clock.now() - m_delay; }
    void sleepFor(Duration d) override { m_clock.sleepFor(d); }
    void sleepUntilRung(Duration d, Doorbell& bell) override { m_clock.sleepUntilRung(d, bell); }

private:
    Clock& m_clock;
    Duration m_delay;
};

// How far apart "station:K" plugs its machines in, so that a person sees them arrive one by one.
constexpr Duration kStagger = 1500ms;
// More machines than a station's hubs could hold is a typing error.
constexpr int kMaxStationMachines = 64;

} // namespace

struct SimStation::Socket {
    Socket(Clock& clock, const std::string& name, Duration delay)
        : place(name), clock(clock, delay), bus(this->clock, name)
    {}
    std::string place;
    DelayedClock clock;
    std::mutex mutex; // every call on the bus holds it
    SimBus bus;
};

namespace {

// Each call on the socket's bus under the socket's lock. Reads and writes of the update return at
// once (they take what is waiting), so the lock is never held across a wait of the update.
class LockedBackend final : public ForwardingBackend {
public:
    explicit LockedBackend(SimStation::Socket& socket) : ForwardingBackend(socket.bus), m_socket(socket) {}

    // Withheld: the bus's wait sleeps until the bytes come, and under the lock it would keep the
    // station's loop from listing the places for that long. The update lets the time pass on its
    // clock instead, between calls that each take the lock for a moment.
    bool waitForBytes(DeviceHandle, std::uint32_t, Duration) override { return false; }

private:
    void enter() override { m_socket.mutex.lock(); }
    void leave() override { m_socket.mutex.unlock(); }

    SimStation::Socket& m_socket;
};

} // namespace

SimStation::SimStation(Clock& clock) : m_clock(clock) {}

SimStation::~SimStation() = default;

SimBus& SimStation::addPlace(const std::string& place, Duration delay)
{
    m_places.push_back(std::make_unique<Socket>(m_clock, place, delay));
    return m_places.back()->bus;
}

void SimStation::expectSupportImage(std::size_t size)
{
    for (auto& s : m_places) {
        const std::lock_guard<std::mutex> lock(s->mutex);
        s->bus.expectSupportImage(size);
    }
}

std::size_t SimStation::updatableMachines()
{
    std::size_t n = 0;
    for (auto& s : m_places) {
        const std::lock_guard<std::mutex> lock(s->mutex);
        n += s->bus.updatableMachines();
    }
    return n;
}

SimBus* SimStation::bus(const std::string& place)
{
    for (auto& s : m_places)
        if (s->place == place)
            return &s->bus;
    return nullptr;
}

std::optional<SimBus::Arrivals> SimStation::arrivals(const std::string& place, DeviceHandle handle)
{
    for (auto& s : m_places) {
        if (s->place != place)
            continue;
        const std::lock_guard<std::mutex> lock(s->mutex);
        auto a = s->bus.arrivals(handle);
        if (a && a->nextAt != Duration::max())
            a->nextAt += m_clock.now() - s->clock.now();
        return a;
    }
    return std::nullopt;
}

FtStatus SimStation::listPlaces(std::vector<DevicePlace>& places)
{
    places.clear();
    for (auto& s : m_places) {
        std::vector<DevicePlace> here;
        {
            const std::lock_guard<std::mutex> lock(s->mutex);
            s->bus.listPlaces(here);
        }
        places.insert(places.end(), here.begin(), here.end());
    }
    return FT_OK;
}

FtStatus SimStation::findPlace(const std::string& place, DevicePlace& found)
{
    for (auto& s : m_places) {
        if (s->place == place) {
            const std::lock_guard<std::mutex> lock(s->mutex);
            return s->bus.findPlace(place, found);
        }
    }
    return FT_DEVICE_NOT_FOUND;
}

std::unique_ptr<DeviceBackend> SimStation::backendFor(const std::string& place)
{
    for (auto& s : m_places)
        if (s->place == place)
            return std::make_unique<PlaceBackend>(std::make_unique<LockedBackend>(*s), place);
    return nullptr;
}

bool isStationScenario(const std::string& name) { return name.starts_with("station:"); }

bool applyStationScenario(const std::string& name, SimStation& station, std::size_t supportImageSize,
                          std::string& error)
{
    const std::string list = name.substr(name.find(':') + 1);
    std::vector<std::string> names;
    int k = 0;
    const auto [end, ec] = std::from_chars(list.data(), list.data() + list.size(), k);
    if (ec == std::errc() && end == list.data() + list.size()) {
        if (k < 1 || k > kMaxStationMachines) {
            error =
                "the number of machines for --simulate=station:K must be 1 to " + std::to_string(kMaxStationMachines);
            return false;
        }
        names.assign(std::size_t(k), "happy");
    } else {
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t comma = std::min(list.find(',', at), list.size());
            std::string n = list.substr(at, comma - at);
            names.push_back(n == "ok" ? "happy" : n);
            at = comma + 1;
        }
    }
    if (names.size() > std::size_t(kMaxStationMachines)) {
        error = "at most " + std::to_string(kMaxStationMachines) + " machines for --simulate=station:...";
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Staggered from the start: machine i appears i * kStagger after the first.
        SimBus& bus = station.addPlace("sim-" + std::to_string(i + 1), kStagger * std::int64_t(i));
        if (names[i].empty() || isStationScenario(names[i]) || !applyScenario(names[i], bus, supportImageSize)) {
            error = "unknown scenario '" + names[i] + "' in --simulate=" + name;
            return false;
        }
    }
    return true;
}

} // namespace nqv::sim
