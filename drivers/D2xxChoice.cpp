#include "drivers/D2xxChoice.h"

#include "drivers/TtyChoice.h"
#include "link/d2xx/D2xxBackend.h"
#include "link/d2xx/D2xxPlaces.h"
#include "link/d2xx/Location.h"

#include <set>

namespace nqv {

namespace {

// The library, or why it cannot be used and what to use instead.
std::unique_ptr<d2xx::D2xxBackend> loadLibrary(Clock& clock, std::string& problem)
{
    auto d2xx = d2xx::D2xxBackend::load(problem);
    if (!d2xx) {
        if (haveTtyBackend())
            problem += "; or use --driver=tty, the kernel's own ftdi_sio driver";
        return nullptr;
    }
    d2xx->setWaitClock(clock);
    return d2xx;
}

// The places of --port, and no other: a station at a bench that shares its hub with other work.
class OnlyPlaces final : public PlaceSource {
public:
    OnlyPlaces(std::unique_ptr<PlaceSource> inner, std::set<std::string> only)
        : m_inner(std::move(inner)), m_only(std::move(only))
    {}

    FtStatus listPlaces(std::vector<DevicePlace>& places) override
    {
        const FtStatus st = m_inner->listPlaces(places);
        std::erase_if(places, [this](const DevicePlace& p) { return !m_only.contains(p.place); });
        return st;
    }
    FtStatus findPlace(const std::string& place, DevicePlace& found) override
    {
        return m_only.contains(place) ? m_inner->findPlace(place, found) : FT_DEVICE_NOT_FOUND;
    }
    std::unique_ptr<DeviceBackend> backendFor(const std::string& place) override
    {
        return m_only.contains(place) ? m_inner->backendFor(place) : nullptr;
    }

private:
    std::unique_ptr<PlaceSource> m_inner;
    const std::set<std::string> m_only;
};

} // namespace

std::string d2xxReaches() { return std::string("FTDI's D2XX driver library (") + d2xx::d2xxLibraryFileName() + ")"; }

RealBackend makeD2xxBackend(const DriverChoice&, Clock& clock, const ProblemReport&)
{
    RealBackend made;
    auto d2xx = loadLibrary(clock, made.problem);
    if (!d2xx)
        return made;
    made.openProblem = [b = d2xx.get()]() -> std::string {
        const FtStatus st = b->lastOpenStatus();
        if (st == FT_OK)
            return {};
        std::string text = "FT_OpenEx failed: status " + std::to_string(st) + " (" + statusName(st) + ")";
        // FTDI's library cannot claim a converter that the kernel's ftdi_sio driver has bound.
        if (haveTtyBackend() && st == FT_DEVICE_NOT_OPENED)
            text += "; if the kernel's ftdi_sio driver holds the converter, unload it (sudo rmmod ftdi_sio) or use "
                    "--driver=tty";
        return text;
    };
    made.backend = std::move(d2xx);
    return made;
}

RealPlaces makeD2xxPlaceSource(const DriverChoice& choice, Clock& clock, const ProblemReport& report)
{
    RealPlaces made;
    auto d2xx = loadLibrary(clock, made.problem);
    if (!d2xx)
        return made;
    made.source = std::make_unique<d2xx::D2xxPlaces>(std::move(d2xx), report);
    std::set<std::string> only;
    std::string why;
    for (const std::string& p : choice.ports)
        if (const auto place = d2xxStationPlace(p, why)) // the options took only location ids
            only.insert(*place);
    if (!only.empty())
        made.source = std::make_unique<OnlyPlaces>(std::move(made.source), std::move(only));
    return made;
}

std::optional<std::string> d2xxStationPlace(const std::string& port, std::string& why)
{
    if (const auto id = d2xx::parseLocationText(port))
        return d2xx::locationText(*id); // one spelling of the id: the key its place is known by
    why = "is not a location id such as 0x142: with --driver=d2xx a station's --port names a converter by FTDI's "
          "location id";
    return std::nullopt;
}

} // namespace nqv
