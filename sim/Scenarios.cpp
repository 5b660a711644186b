/*
 * Keeps the table of named simulated set-ups, each a help line paired with a builder that attaches
 * devices to a SimBus. scenarios() lists the help lines in table order for --help, and
 * applyScenario finds a name, makes fresh machine options carrying the support image size and runs
 * that entry's builder.
 */
#include "sim/Scenarios.h"

#include <algorithm>
#include <functional>

namespace nqv::sim {

namespace {

// A machine plugged in two seconds after start, so that the search shows before it is found.
constexpr Duration kPlugIn = 2s;

// One row of the table: the name and help line shown to the user, and the builder that attaches
// the devices.
struct Entry {
    Scenario info;
    std::function<void(SimBus&, MachineOptions)> build;
};

void oneMachine(SimBus& bus, MachineOptions m)
{
    SimDeviceSpec d;
    d.attachAt = kPlugIn;
    d.machine = m;
    bus.attach(d);
}

// The change is copied into the returned builder and applied to that call's own copy of the
// options, so entries built this way never share settings.
std::function<void(SimBus&, MachineOptions)> machineWith(std::function<void(MachineOptions&)> change)
{
    return [change](SimBus& bus, MachineOptions m) {
        change(m);
        oneMachine(bus, m);
    };
}

// Built once, on the first call; the order here is the order of scenarios() and of the help text.
const std::vector<Entry>& entries()
{
    static const std::vector<Entry> list = {
        {{"happy", "one machine, plugged in after 2 s, that accepts the update (the default)"}, oneMachine},
        {{"none", "no machine at all"}, [](SimBus&, MachineOptions) {}},
        {{"two-machines", "two machines plugged in at once"},
         [](SimBus& bus, MachineOptions m) {
             // Both attach at kPlugIn with no attachAfterPrevious, so SimBus::updatableMachines
             // counts two at once and reports 0.
             oneMachine(bus, m);
             oneMachine(bus, m);
         }},
        {{"unplug", "the machine is pulled out 4 s after it was plugged in"},
         [](SimBus& bus, MachineOptions m) {
             SimDeviceSpec d;
             d.attachAt = kPlugIn;
             d.detachAt = kPlugIn + 4s;
             d.machine = m;
             bus.attach(d);
         }},
        {{"replug", "the machine is pulled out 5 s after its update and plugged in again 60 s later"},
         [](SimBus& bus, MachineOptions m) {
             // At a station's socket both come at that socket: an operator takes an updated machine
             // off and puts it back to update it again, away long enough for a look that lists the
             // places once a second (on its own clock, which may run slower) to see the socket empty.
             SimDeviceSpec first;
             first.attachAt = kPlugIn;
             first.machine = m;
             first.machine.unplugAfterVerdict = 5s;
             bus.attach(first);
             // The copy keeps the first one's serial and place, so the search sees the same
             // machine return.
             SimDeviceSpec again = first;
             // Cleared so the second plug-in stays until the end.
             again.machine.unplugAfterVerdict.reset();
             // Counted from the moment the first one left (SimBus::leftAt), not from the start.
             again.attachAfterPrevious = 60s;
             bus.attach(again);
         }},
        {{"others", "the machine beside other FTDI converters (one with no readable serial number)"},
         [](SimBus& bus, MachineOptions m) {
             SimDeviceSpec other;
             other.serial = "FT4Z9K2B";
             other.hasMachine = false;
             bus.attach(other);
             // No serial at all: SimBus::serialNumberByIndex answers FT_OTHER_ERROR for this
             // device.
             SimDeviceSpec blank;
             blank.serial.reset();
             blank.hasMachine = false;
             bus.attach(blank);
             SimDeviceSpec similar;
             similar.serial = "NQV4X";
             similar.hasMachine = false;
             bus.attach(similar);
             oneMachine(bus, m);
         }},
        {{"loader", "a machine already waiting in its loader (for boot mode 7)"},
         machineWith([](MachineOptions& m) { m.startInLoader = true; })},
        {{"hw-reject", "the loader rejects the hardware (error 1)"},
         machineWith([](MachineOptions& m) { m.step1ErrorDigit = 1; })},
        {{"ram-failure", "the support program finds a RAM failure (error 2)"},
         machineWith([](MachineOptions& m) { m.step1ErrorDigit = 2; })},
        {{"erase-failure", "erasing the flash sectors fails (error 3)"},
         machineWith([](MachineOptions& m) { m.step2ErrorDigit = 3; })},
        {{"programming-failure", "programming the flash fails (error 4)"},
         machineWith([](MachineOptions& m) { m.step2ErrorDigit = 4; })},
        {{"verify-failure", "verifying the new firmware fails (error 5)"},
         machineWith([](MachineOptions& m) { m.step2ErrorDigit = 5; })},
        {{"transfer-error", "a wrong echo of byte 150 of the firmware"},
         machineWith([](MachineOptions& m) { m.corruptStep2Echo = 150; })},
        {{"no-answer", "the running firmware does not answer the probe"},
         machineWith([](MachineOptions& m) { m.probeAnswer = ProbeAnswer::Silent; })},
        {{"bad-answer", "the running firmware answers the probe without the carriage return"},
         machineWith([](MachineOptions& m) { m.probeAnswer = ProbeAnswer::BadLastByte; })},
        {{"not-digits", "the loader sends a hardware version that is not a number"},
         machineWith([](MachineOptions& m) { m.hwVersionText = "00x3"; })},
        {{"no-verdict", "the machine never reports the result of the update"},
         machineWith([](MachineOptions& m) { m.noVerdict = true; })},
        {{"unplug-during-upload", "the machine is pulled out while it receives the firmware"},
         machineWith([](MachineOptions& m) { m.unplugAtStep2Byte = 200; })},
        {{"update-then-unplug", "the machine accepts the update and is pulled out 2 s after it"},
         machineWith([](MachineOptions& m) { m.unplugAfterVerdict = 2s; })},
    };
    return list;
}

} // namespace

// Derived once from entries(), so names and help lines cannot drift from the builders.
const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> list = [] {
        std::vector<Scenario> out;
        for (const auto& e : entries())
            out.push_back(e.info);
        return out;
    }();
    return list;
}

bool applyScenario(const std::string& name, SimBus& bus, std::size_t supportImageSize)
{
    // An empty name selects the default set-up.
    const std::string wanted = name.empty() ? "happy" : name;
    for (const auto& e : entries()) {
        if (e.info.name == wanted) {
            // Fresh options for each application; only supportImageSize is set before the
            // builder's own changes.
            MachineOptions m;
            m.supportImageSize = supportImageSize;
            e.build(bus, m);
            return true;
        }
    }
    // An unknown name attaches nothing and leaves the bus as it was.
    return false;
}

} // namespace nqv::sim
