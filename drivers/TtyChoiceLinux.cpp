#include "drivers/TtyChoice.h"

#include "link/linux/FtdiSioBackend.h"
#include "link/linux/PortCheck.h"
#include "upload/Shown.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace nqv {

namespace {

// Every update gets a tty backend of its own, so no descriptor, buffer or list is shared between
// threads; the station's loop lists the places with one more.
class TtyPlaces final : public PlaceSource {
public:
    TtyPlaces(Clock& clock, FtdiSioConfig config, ProblemReport report)
        : m_clock(clock), m_config(std::move(config)), m_lister(clock, m_config), m_report(std::move(report))
    {}

    FtStatus listPlaces(std::vector<DevicePlace>& places) override { return m_lister.listPlaces(places); }
    FtStatus findPlace(const std::string& place, DevicePlace& found) override
    {
        return m_lister.findPlace(place, found);
    }

    std::unique_ptr<DeviceBackend> backendFor(const std::string& place) override
    {
        auto tty = std::make_unique<FtdiSioBackend>(m_clock, m_config);
        // The reports of all updates go through one lock to the station's sink.
        tty->setProblemSink([this, place](const std::string& text) {
            const std::lock_guard<std::mutex> lock(m_reportMutex);
            // A place whose port stays busy is tried by one update after another: said once, and
            // again only when the problem changed.
            std::string& last = m_lastReport[place];
            // A plain name as it is, one with control characters escaped.
            const std::string quoted = shown(place);
            if (m_report && text != last)
                m_report((quoted == "\"" + place + "\"" ? place : quoted) + ": " + text);
            last = text;
        });
        return std::make_unique<PlaceBackend>(std::move(tty), place);
    }

private:
    Clock& m_clock;
    const FtdiSioConfig m_config;
    FtdiSioBackend m_lister;
    ProblemReport m_report;
    std::mutex m_reportMutex;
    std::map<std::string, std::string> m_lastReport; // by place
};

} // namespace

bool haveTtyBackend() { return true; }

RealBackend makeTtyBackend(const DriverChoice& options, Clock& clock, const ProblemReport& report)
{
    FtdiSioConfig config;
    RealBackend made;
    if (options.port) {
        // Refused now rather than tried every second for the whole wait.
        if (const std::string why = whyNotASerialPort(*options.port); !why.empty()) {
            made.problem = "--port " + shown(*options.port) + " is not a serial port: " + why;
            return made;
        }
        config.fixedPort = *options.port;
    }
    auto tty = std::make_unique<FtdiSioBackend>(clock, config);
    // Why the converter cannot be opened (permissions, a busy port): said once, not every second.
    tty->setProblemSink(report);
    made.openProblem = [b = tty.get()] { return b->lastOpenProblem(); };
    made.backend = std::move(tty);
    return made;
}

RealPlaces makeTtyPlaceSource(const DriverChoice& options, Clock& clock, const ProblemReport& report)
{
    FtdiSioConfig config;
    RealPlaces made;
    std::map<std::string, std::string> byTarget; // resolved path -> the first name given for it
    for (const auto& p : options.ports) {
        // Refused now, as the one-machine program refuses it, rather than failing at its place later.
        if (const std::string why = whyNotASerialPort(p); !why.empty()) {
            made.problem = "--port " + shown(p) + " is not a serial port: " + why;
            return made;
        }
        // A place is the converter, not its name: a by-id link and its tty are one machine.
        std::error_code ec;
        const std::string target = std::filesystem::weakly_canonical(p, ec).string();
        if (const auto [it, isNew] = byTarget.emplace(ec ? p : target, p); !isNew) {
            if (report)
                report("--port " + shown(p) + " is the same port as --port " + shown(it->second) +
                       ": its machine is updated once");
            continue;
        }
        config.places.emplace_back(p);
    }
    made.source = std::make_unique<TtyPlaces>(clock, std::move(config), report);
    return made;
}

} // namespace nqv
