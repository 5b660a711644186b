#pragma once
// Simulated machines on separate sockets of one station. Each socket has a bus of its own, guarded
// by a lock of its own, so the update at one place never waits for another's; the only thing the
// places share is the clock, which is read-only. A socket may see a machine plugged in, pulled out
// and plugged in again (several devices at one place at different times).
#include "link/Clock.h"
#include "link/PlaceBackend.h"
#include "sim/SimBus.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nqv::sim {

class SimStation final : public PlaceSource {
public:
    explicit SimStation(Clock& clock);
    ~SimStation() override;

    // A socket named `place` whose bus runs `delay` behind the clock: the devices attached to it
    // appear (and leave) that much later than their specs say, so one scenario can be staggered.
    SimBus& addPlace(const std::string& place, Duration delay = Duration::zero());
    // Every machine is to take a support image of this many bytes in step 1.
    void expectSupportImage(std::size_t size);
    // The bus at `place`, for a test to look at once no update runs; nullptr for an unknown place.
    SimBus* bus(const std::string& place);
    std::size_t placeCount() const { return m_places.size(); }
    // How many updates the set-up's machines make: one per socket with exactly one machine (a socket
    // with two is refused, one with none has nothing to update).
    std::size_t updatableMachines();
    // SimBus::arrivals of the device opened as `handle` at `place`, under the socket's lock; the
    // next arrival on the station's clock (not the socket's, which may run behind).
    std::optional<SimBus::Arrivals> arrivals(const std::string& place, DeviceHandle handle);

    FtStatus listPlaces(std::vector<DevicePlace>& places) override;
    // The socket's own bus alone.
    FtStatus findPlace(const std::string& place, DevicePlace& found) override;
    std::unique_ptr<DeviceBackend> backendFor(const std::string& place) override;

    struct Socket;

private:
    Clock& m_clock;
    std::vector<std::unique_ptr<Socket>> m_places;
};

// The station scenarios of "--simulate=station:...": "station:K" attaches K happy machines at
// staggered times; "station:NAME,NAME,..." one machine per named scenario ("ok" is "happy").
// False (with `error` set) for a spec that names no such thing. supportImageSize as in applyScenario.
bool isStationScenario(const std::string& name);
bool applyStationScenario(const std::string& name, SimStation& station, std::size_t supportImageSize,
                          std::string& error);

} // namespace nqv::sim
