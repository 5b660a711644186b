/*
 * Turns the command line's driver choice into either a one-machine backend or a station's place
 * source. The tty cases go to makeTtyBackend and makeTtyPlaceSource. The d2xx cases load FTDI's
 * library here, and when --port names location ids, the place source is wrapped in OnlyPlaces. A
 * library that fails to load gives a null result with `problem` filled in, plus a hint to try tty
 * where the build has it. driverOptionsHelp writes the --help lines for both drivers and marks the
 * build's default.
 */
#include "drivers/MakeBackend.h"

#include "drivers/TtyChoice.h"
#include "link/d2xx/D2xxBackend.h"
#include "link/d2xx/D2xxPlaces.h"
#include "link/d2xx/Location.h"

#include <set>

namespace nqv {

namespace {

RealBackend makeD2xxBackend(Clock& clock)
{
    RealBackend made;
    // load writes its reason into made.problem. The tty hint is added to that reason only when the
    // build can offer tty.
    auto d2xx = d2xx::D2xxBackend::load(made.problem);
    if (!d2xx) {
        if (haveTtyBackend())
            made.problem += "; or use --driver=tty, the kernel's own ftdi_sio driver";
        return made;
    }
    // The lambda captures a raw pointer. It stays valid only while made.backend, which takes
    // ownership a few lines below, is alive.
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
    d2xx->setWaitClock(clock);
    made.backend = std::move(d2xx);
    return made;
}

// The places of --port, and no other: a station at a bench that shares its hub with other work.
class OnlyPlaces final : public PlaceSource {
public:
    OnlyPlaces(std::unique_ptr<PlaceSource> inner, std::set<std::string> only)
        : m_inner(std::move(inner)), m_only(std::move(only))
    {}

    // The inner source lists every converter, then those not named by --port are removed. The
    // inner status is returned even if the filter leaves the list empty.
    FtStatus listPlaces(std::vector<DevicePlace>& places) override
    {
        const FtStatus st = m_inner->listPlaces(places);
        std::erase_if(places, [this](const DevicePlace& p) { return !m_only.contains(p.place); });
        return st;
    }
    FtStatus findPlace(const std::string& place, DevicePlace& found) override
    {
        // A place outside --port is reported as not found, and the inner source is never asked
        // about it.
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

RealBackend makeRealBackend(const DriverChoice& options, Clock& clock, const ProblemReport& report)
{
    if (options.driver == Driver::D2xx)
        return makeD2xxBackend(clock);
    return makeTtyBackend(options, clock, report);
}

RealPlaces makeRealPlaceSource(const DriverChoice& options, Clock& clock, const ProblemReport& report)
{
    if (options.driver != Driver::D2xx)
        return makeTtyPlaceSource(options, clock, report);
    // Ports that are not location ids are skipped here, because the options already refused them.
    // Each id is stored in the single spelling that locationText gives, so two spellings of the
    // same id become one key.
    std::set<std::string> only;
    for (const std::string& p : options.ports) {
        // The options accepted only location ids; the key is the id in one spelling.
        if (const auto id = d2xx::parseLocationText(p))
            only.insert(d2xx::locationText(*id));
    }
    RealPlaces made = makeD2xxPlaceSource(clock, report);
    // The wrap happens only when the library loaded and at least one id was given. With no ids,
    // every converter is a place.
    if (made.source && !only.empty())
        made.source = std::make_unique<OnlyPlaces>(std::move(made.source), std::move(only));
    return made;
}

RealPlaces makeD2xxPlaceSource(Clock& clock, const ProblemReport& report)
{
    RealPlaces made;
    auto d2xx = d2xx::D2xxBackend::load(made.problem);
    if (!d2xx) {
        if (haveTtyBackend())
            made.problem += "; or use --driver=tty, the kernel's own ftdi_sio driver";
        return made;
    }
    d2xx->setWaitClock(clock);
    made.source = std::make_unique<d2xx::D2xxPlaces>(std::move(d2xx), report);
    return made;
}

std::string driverOptionsHelp()
{
    const bool tty = haveTtyBackend();
    // Exactly one of these two suffixes is non-empty, so only the default driver's line says "the
    // default".
    const std::string d2xxDefault = defaultDriver() == Driver::D2xx ? ", the default" : "";
    const std::string ttyDefault = defaultDriver() == Driver::Tty ? ", the default" : "";
    std::string t;
    if (tty) {
        t += "  --driver=tty|d2xx      how to reach the converter:\n"
             "                           tty   the Linux kernel's ftdi_sio driver (/dev/ttyUSB*)" +
            ttyDefault +
            "\n"
            "                           d2xx  FTDI's D2XX driver library (" +
            std::string(d2xx::d2xxLibraryFileName()) + ")" + d2xxDefault +
            "\n"
            "  --port PATH            the serial device of the converter, instead of searching for it;\n"
            "                         tty only: d2xx finds the machine by its serial number\n";
    } else {
        // A build without tty offers only d2xx, so no choice of driver is shown.
        t += "  --driver=d2xx          FTDI's D2XX driver library (" + std::string(d2xx::d2xxLibraryFileName()) +
            "), the only driver on Windows\n"
            "  --port PATH            does not apply on Windows: FTDI's driver finds the machine by its\n"
            "                         serial number\n";
    }
    return t;
}

} // namespace nqv
