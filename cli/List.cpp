/*
 * Lists the FTDI converters and reports them, as text or one JSON object per line. listConverters
 * pulls the places from a ConverterSource and marks each one as the machine, not known, or not the
 * machine. It opens only a free candidate, and only for a moment. listText and listJsonLine then
 * render the results. runList builds the source in one of two ways: from the plan's simulated
 * station or from its device backend. It sends the listing to standard output and its own messages
 * to the console.
 */
#include "cli/List.h"

#include "events/JsonEvents.h"
#include "events/Outcome.h"
#include "link/Machine.h"
#include "platform/Console.h"
#include "upload/Shown.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace nqv::cli {

namespace {

// The only problem a busy place gets. stateText puts "busy, " in front of it.
constexpr const char* kBusy = "open in another program";

// The backend's own explanation wins when it has one. Otherwise the raw status is shown with its
// name. An empty std::function counts as having no explanation.
std::string openFailure(FtStatus st, const std::function<std::string()>& openProblem)
{
    const std::string why = openProblem ? openProblem() : std::string();
    return why.empty() ? "the open failed: status " + std::to_string(st) + " (" + statusName(st) + ")" : why;
}

// Through one backend that knows places (the tty driver, FTDI's library, the simulated bus).
ConverterSource backendSource(DeviceBackend& backend, std::function<std::string()> openProblem)
{
    // The source keeps `backend` by reference, so the backend must outlive it. tryOpen gives back
    // an empty string on success and closes the handle at once.
    return {[&backend](std::vector<DevicePlace>& places) { return backend.listPlaces(places); },
            [&backend, openProblem](const std::string& place) -> std::string {
                DeviceHandle h = 0;
                const FtStatus st = backend.openByPlace(place, h);
                if (st != FT_OK)
                    return openFailure(st, openProblem);
                backend.close(h);
                return {};
            }};
}

// Always four lowercase hex digits with leading zeros, e.g. 0x0600 gives "0600". A 16-bit value
// never needs more, so buf[8] leaves room.
std::string bcdText(std::uint16_t bcd)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", unsigned(bcd));
    return buf;
}

// The order follows how listConverters filled `problem`. For a busy place it is kBusy, and for a
// held place it is "in use by ...". Only an untried place goes by `tried`, so a free converter
// that is not the machine reads as never opened, not as opening.
std::string stateText(const ListedConverter& c)
{
    const DevicePlace& p = c.place;
    if (p.busy)
        return "busy, " + c.problem;
    if (!p.holders.empty())
        return c.problem;
    if (!c.tried)
        return "free (not opened: not the machine)";
    return c.problem.empty() ? "free (it opens)" : "cannot be opened: " + c.problem;
}

} // namespace

// `out` is cleared first, so a failed list leaves it empty.
FtStatus listConverters(const ConverterSource& source, std::vector<ListedConverter>& out)
{
    out.clear();
    std::vector<DevicePlace> places;
    const FtStatus st = source.list(places);
    if (st != FT_OK)
        return st;
    for (DevicePlace& p : places) {
        ListedConverter c;
        // Said from the serial number read, never from a --port that names the port.
        c.machine = p.serial && *p.serial == kMachineSerial;
        c.machineUnknown = p.named && !p.serial;
        // A converter another program holds is not ours to disturb, not even for a moment.
        if (p.busy)
            c.problem = kBusy;
        else if (!p.holders.empty())
            c.problem = "in use by " + holdersText(p.holders);
        else if (c.machine || c.machineUnknown) {
            c.tried = true;
            c.problem = source.tryOpen(p.place);
        }
        // `p` is moved only after every test on it, and the rest of the code reads it through
        // c.place.
        c.place = std::move(p);
        out.push_back(std::move(c));
    }
    return FT_OK;
}

std::string listText(const std::vector<ListedConverter>& converters)
{
    // Text mode still prints a line when nothing is attached. The JSON mode in runList writes
    // nothing at all.
    if (converters.empty())
        return "no FTDI converter attached\n";
    std::string t;
    for (const ListedConverter& c : converters) {
        const DevicePlace& p = c.place;
        t += p.shown() + "\n";
        // The place line is printed only when the shown name differs from it, which avoids
        // repeating the same text.
        if (p.shown() != p.place)
            t += "  place:       " + p.place + "\n";
        t += "  serial:      " + (p.serial ? shown(*p.serial) : std::string("(cannot be read)")) + "\n";
        if (!p.description.empty())
            t += "  description: " + shown(p.description) + "\n";
        if (p.chip) {
            t += "  chip:        " + std::string(chipName(*p.chip));
            if (p.bcdDevice)
                t += " (bcdDevice " + bcdText(*p.bcdDevice) + ")";
            t += ", reset at " + actualRateText(*p.chip, kFirmwareBaud) + ", loader at " +
                actualRateText(*p.chip, kLoaderBaud) + "\n";
        }
        t += std::string("  machine:     ") +
            (c.machine              ? "yes (serial number NQV4)"
                 : c.machineUnknown ? "not known (named by --port; no serial number to read)"
                                    : "no") +
            "\n";
        t += "  state:       " + stateText(c) + "\n";
    }
    return t;
}

std::string listJsonLine(const ListedConverter& c)
{
    const DevicePlace& p = c.place;
    std::string j = "{\"place\":" + jsonString(p.place) + ",\"shown\":" + jsonString(p.shown());
    j += ",\"serial\":" + (p.serial ? jsonString(*p.serial) : std::string("null"));
    j += ",\"description\":" + jsonString(p.description);
    j += std::string(",\"machine\":") + (c.machine ? "true" : c.machineUnknown ? "null" : "false");
    // A place counts as busy for JSON when it is flagged busy or when any holder is known. Text
    // mode keeps these two cases apart.
    j += std::string(",\"busy\":") + (p.busy || !p.holders.empty() ? "true" : "false");
    j += ",\"holders\":[";
    for (std::size_t i = 0; i < p.holders.size(); ++i)
        j += std::string(i ? "," : "") + "{\"pid\":" + std::to_string(p.holders[i].pid) +
            ",\"name\":" + jsonString(p.holders[i].name) + "}";
    j += "]";
    j += ",\"chip\":" + (p.chip ? jsonString(chipName(*p.chip)) : std::string("null"));
    j += ",\"bcdDevice\":" + (p.bcdDevice ? jsonString(bcdText(*p.bcdDevice)) : std::string("null"));
    // resetBaud is null when the chip is unknown or when no divisor exists for kFirmwareBaud.
    const auto reset = p.chip ? ftdiDivisor(*p.chip, kFirmwareBaud) : std::nullopt;
    j += ",\"resetBaud\":" + (reset ? std::to_string(std::llround(reset->baud)) : std::string("null"));
    // Whether it opens is known only where it was tried: the machine's converter, when free.
    j += std::string(",\"opens\":") + (c.tried || !c.problem.empty() ? (c.problem.empty() ? "true" : "false") : "null");
    // A place never opened can still carry a problem, such as kBusy or "in use by". That is why
    // "opens" is false for it and not null.
    j += ",\"problem\":" + (c.problem.empty() ? std::string("null") : jsonString(c.problem));
    return j + "}\n";
}

int runList(RunPlan& plan, Console& console)
{
    // Every message goes to the console with the program name in front, and the listing itself
    // goes to standard output.
    const auto say = [&](const std::string& text) { console.line(std::string(plan.name()) + ": " + text); };
    std::vector<ListedConverter> found;
    FtStatus st = FT_OK;
    if (PlaceSource* station = plan.places.places.get()) {
        // A simulated station: each place a socket with its own bus.
        const ConverterSource source{
            [station](std::vector<DevicePlace>& places) { return station->listPlaces(places); },
            [station](const std::string& place) -> std::string {
                // The station hands out a separate backend for each place. So openFailure gets no
                // explanation function and always reports the status.
                auto backend = station->backendFor(place);
                DeviceHandle h = 0;
                const FtStatus s = backend->openByPlace(place, h);
                if (s != FT_OK)
                    return openFailure(s, {});
                backend->close(h);
                return {};
            }};
        st = listConverters(source, found);
    } else {
        st = listConverters(backendSource(*plan.backend.device, plan.backend.openProblem), found);
    }
    // A failure to list is the only error. A listing with no converters or no machine still
    // returns kAccepted.
    if (st != FT_OK) {
        say("the converters could not be listed: status " + std::to_string(st) + " (" + statusName(st) + ")");
        return kBadInput;
    }
    // JSON is one object per converter. With none attached, nothing is written.
    if (plan.options().json) {
        for (const ListedConverter& c : found)
            platform::writeAll(1, listJsonLine(c));
    } else {
        platform::writeAll(1, listText(found));
    }
    return kAccepted;
}

} // namespace nqv::cli
