#pragma once
// nqv-upload --list: every attached FTDI converter, where it is, what it says it is, and whether
// this program could open it now. What a user looks at when the machine is not found.
#include "link/DeviceBackend.h"
#include "start/Plan.h"
#include "terminal/Console.h"

#include <functional>
#include <string>
#include <vector>

namespace nqv::cli {

struct ListedConverter {
    DevicePlace place;
    bool machine = false; // its serial number is the machine's
    // Named by --port, with no serial number to read (no USB converter behind it): whether it is
    // the machine is not known.
    bool machineUnknown = false;
    bool tried = false;  // opened to see whether it opens (the machine's only)
    std::string problem; // empty: it opens, or was not tried; else why it cannot be opened now
};

// What a backend offers for a listing: the converters attached now, and an open (and close again)
// of one of them, returning why it failed or nothing.
struct ConverterSource {
    std::function<FtStatus(std::vector<DevicePlace>&)> list;
    std::function<std::string(const std::string& place)> tryOpen;
};

// Each converter as listed; only the machine's (or a port named by --port) is opened (and closed again) to see whether
// it opens, and not while another program holds it. Every other converter is left untouched: an open alone raises and
// drops its DTR and RTS, which on many boards is a reset.
FtStatus listConverters(const ConverterSource& source, std::vector<ListedConverter>& out);

// The listing for a person, one block per converter, and a line when there is none.
std::string listText(const std::vector<ListedConverter>& converters);
// One JSON object (a line) per converter.
std::string listJsonLine(const ListedConverter& converter);

// --list as the console program runs it, over the plan's backend or simulated station: its exit
// status (0 when it could look, whatever it found).
int runList(RunPlan& plan, Console& console);

} // namespace nqv::cli
