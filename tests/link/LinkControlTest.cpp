/*
 * Drives the link watch one tick at a time over a simulated bus. After each tick it checks the
 * link state, the icon and whether opening a file is allowed, and at the end how often each device
 * was opened. A parameter table covers discovery: no machine, one, two, look-alikes, and failing
 * open, first status query or close. Separate tests cover the two-machines warning, a machine
 * plugged in late, the firmware auto-start and the port settings. Each tick moves the virtual
 * clock one second, so attach and detach times land between known ticks.
 */
#include "tests/support/LinkFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace nqv::test {
namespace {

using sim::SimBus;
using sim::SimDeviceSpec;

// An empty serial makes a device with no serial at all; machine false makes a device with no
// machine behind it.
SimDeviceSpec spec(std::optional<std::string> serial, bool machine = true)
{
    SimDeviceSpec d;
    d.serial = std::move(serial);
    d.hasMachine = machine;
    return d;
}

struct AfterTick {
    std::int32_t state;
    std::string icon;
    bool openFileEnabled;
};

// ticks holds one expected indicator per tick, and its length sets how many ticks run.
struct LinkCase {
    std::string name;
    std::function<void(SimBus&)> attach;
    std::vector<AfterTick> ticks;
    int warnings = 0;
    bool machineOpenAtEnd = false;
    // -1 skips the open-count check for the last device.
    int machineOpens = -1; // -1: not checked
};

// Lets gtest print a failing case by its name rather than by its bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkControlTable : public LinkFixture, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkControlTable, StateIndicatorAndOpenDevices)
{
    const LinkCase& c = GetParam();
    c.attach(bus);
    for (std::size_t i = 0; i < c.ticks.size(); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i + 1));
        tick();
        EXPECT_EQ(fields.LinkState, c.ticks[i].state);
        EXPECT_EQ(display.linkIcon, c.ticks[i].icon);
        EXPECT_EQ(display.openFileEnabled, c.ticks[i].openFileEnabled);
        // Discovery may turn ShowErrors off for its own calls, but it must be on again once each
        // tick returns.
        EXPECT_TRUE(device.ShowErrors) << "the switch is on again after every tick";
    }
    EXPECT_EQ(static_cast<int>(display.messages.size()), c.warnings);
    for (const auto& m : display.messages)
        EXPECT_EQ(m, "Please, connect only one machine");
    EXPECT_TRUE(display.errors.empty()) << "discovery and the link watch are silent";
    // The machine under test is always the last device attached.
    const std::size_t machine = bus.deviceCount() - 1;
    // NoMachine attaches nothing, so the open checks are skipped there.
    if (bus.deviceCount() > 0) {
        EXPECT_EQ(bus.isOpen(machine), c.machineOpenAtEnd);
        if (c.machineOpens >= 0) {
            EXPECT_EQ(bus.openCount(machine), c.machineOpens);
        }
    }
    // Every device but the last must never be opened, including the first of two machines with the
    // same serial.
    for (std::size_t i = 0; i + 1 < bus.deviceCount(); ++i)
        EXPECT_EQ(bus.openCount(i), 0) << "device " << i << " is not the machine and is never opened";
}

// Searching ticks alternate between these two icons; kCross is the searching state shown just
// after a failure.
const AfterTick kSearchA{lsSearching, "hourglass", false};
const AfterTick kSearchB{lsSearching, "arrows", false};
const AfterTick kConnected{lsConnected, "tick", true};
const AfterTick kCross{lsSearching, "cross", false};

INSTANTIATE_TEST_SUITE_P(
    Discovery, LinkControlTable,
    ::testing::Values(
        LinkCase{"NoMachine", [](SimBus&) {}, {kSearchA, kSearchB, kSearchA}},
        LinkCase{"OneMachine", [](SimBus& b) { b.attach(spec("NQV4")); }, {kConnected, kConnected}, 0, true, 1},
        LinkCase{"TwoMachinesWarnOnceAndOpenNothing",
                 [](SimBus& b) {
                     // Two devices with the same serial give one warning and leave both closed.
                     b.attach(spec("NQV4"));
                     b.attach(spec("NQV4"));
                 },
                 {kSearchA, kSearchB, kSearchA},
                 1,
                 false,
                 0},
        LinkCase{"LookAlikesBesideTheMachineAreIgnored",
                 [](SimBus& b) {
                     // A suffix, lower case, another serial and no serial must not count as the
                     // machine; only the exact serial attached last is opened.
                     b.attach(spec("NQV4X", false));
                     b.attach(spec("nqv4", false));
                     b.attach(spec("FT232R", false));
                     b.attach(spec(std::nullopt, false));
                     b.attach(spec("NQV4"));
                 },
                 {kConnected},
                 0,
                 true,
                 1},
        LinkCase{"LookAlikesAloneAreNoMachine",
                 [](SimBus& b) {
                     b.attach(spec("NQV4X", false));
                     b.attach(spec(std::nullopt, false));
                     b.attach(spec("nqv4", false));
                 },
                 {kSearchA, kSearchB},
                 0,
                 false,
                 0},
        LinkCase{"OpenFailsKeepsSearching",
                 [](SimBus& b) {
                     auto d = spec("NQV4");
                     // A failed open leaves the search icons cycling and opens nothing that stays
                     // open.
                     d.openFails = true;
                     b.attach(d);
                 },
                 {kSearchA, kSearchB, kSearchA},
                 0,
                 false,
                 0},
        LinkCase{"FirstStatusQueryFailsOpensAndClosesEveryTick",
                 [](SimBus& b) {
                     auto d = spec("NQV4");
                     // Each tick opens the device, the status query fails and the device is closed
                     // again, so three ticks give three opens and a cross each time.
                     d.firstStatusFails = true;
                     b.attach(d);
                 },
                 {kCross, kCross, kCross},
                 0,
                 false,
                 3},
        LinkCase{"UnpluggedBetweenTicksCrossThenSearch",
                 [](SimBus& b) {
                     auto d = spec("NQV4");
                     // Connected at 1 s, gone by the 2 s tick (cross), then back to searching at 3
                     // s.
                     d.detachAt = 1500ms;
                     b.attach(d);
                 },
                 {kConnected, kCross, kSearchB},
                 0,
                 false,
                 1},
        LinkCase{"CloseFailsStopsForGood",
                 [](SimBus& b) {
                     auto d = spec("NQV4");
                     d.detachAt = 1500ms;
                     // Once close fails, the state stays lsFault, the device stays open and it is
                     // never opened again.
                     d.closeFails = true;
                     b.attach(d);
                 },
                 {kConnected, {lsFault, "cross", false}, {lsFault, "cross", false}, {lsFault, "cross", false}},
                 0,
                 true,
                 1}),
    [](const auto& info) { return info.param.name; });

class LinkControlTest : public LinkFixture {};

TEST_F(LinkControlTest, TicksDuringTheTwoMachinesWarningDoNotStackWarnings)
{
    bus.attach(spec("NQV4"));
    bus.attach(spec("NQV4"));
    int nested = 0;
    // Ticks run inside the warning's callback must not add a warning while the first one is still
    // showing.
    display.onMessage = [&] {
        // The event loop keeps ticking while the box waits for OK.
        for (int i = 0; i < 3; ++i, ++nested)
            tick();
    };
    tick();
    EXPECT_EQ(nested, 3);
    EXPECT_EQ(display.messages.size(), 1u);
    display.onMessage = nullptr;
    tick();
    EXPECT_EQ(display.messages.size(), 1u) << "the same two machines: the operator has been told";
}

TEST_F(LinkControlTest, TheTwoMachinesWarningComesBackWhenTheAttachedDevicesChange)
{
    bus.attach(spec("NQV4"));
    bus.attach(spec("NQV4"));
    tick();
    tick();
    tick();
    EXPECT_EQ(display.messages.size(), 1u) << "between two boxes the operator can always close the program";

    auto other = spec("FT232R", false);
    // Attached 500 ms ahead, the device is already there at the next tick; a changed device set
    // brings the warning back even though the machine count is unchanged.
    other.attachAt = clock.now() + 500ms;
    bus.attach(other);
    tick();
    EXPECT_EQ(display.messages.size(), 2u) << "a device more: still two machines, said again";
    tick();
    EXPECT_EQ(display.messages.size(), 2u);

    auto third = spec("NQV4");
    third.attachAt = clock.now() + 500ms;
    bus.attach(third);
    tick();
    EXPECT_EQ(display.messages.size(), 3u);
    EXPECT_EQ(fields.LinkState, lsSearching);
    // Three exact matches: still searching, and the count records all three.
    EXPECT_EQ(link.lastMatchCount(), 3);
}

TEST_F(LinkControlTest, MachinePluggedInLaterIsFoundWithinASecond)
{
    auto d = spec("NQV4");
    // The 1 s and 2 s ticks find nothing; the 3 s tick connects.
    d.attachAt = 2500ms;
    bus.attach(d);
    tick();
    tick();
    EXPECT_EQ(fields.LinkState, lsSearching);
    tick(); // t = 3 s
    EXPECT_EQ(fields.LinkState, lsConnected);
    EXPECT_EQ(display.linkIcon, "tick");
}

TEST_F(LinkControlTest, NamedFirmwareStartsTheUpdateOnTheFindingTickWithErrorBoxesOff)
{
    // A named hex file makes the finding tick call the auto-start, which must run with ShowErrors
    // off; at 1 s the device is absent, at 2 s it is found.
    fields.HexFileName = "fw.hex";
    auto d = spec("NQV4");
    d.attachAt = 1500ms;
    bus.attach(d);
    std::vector<bool> showErrorsDuringUpdate;
    link.setAutoStart([&] { showErrorsDuringUpdate.push_back(device.ShowErrors); });
    tick();
    EXPECT_TRUE(showErrorsDuringUpdate.empty());
    tick();
    ASSERT_EQ(showErrorsDuringUpdate.size(), 1u);
    EXPECT_FALSE(showErrorsDuringUpdate[0]);
}

TEST_F(LinkControlTest, ConfigurePortSetsEightNoneOneAndTheRate)
{
    bus.attach(spec("NQV4"));
    tick();
    link.ConfigurePort(kFirmwareBaud);
    const auto line = bus.machine(0)->hostLine();
    EXPECT_EQ(line.baud, kFirmwareBaud);
    EXPECT_EQ(line.wordLength, 8);
    // In D2XX codes, stop bits 0 means one stop bit and parity 0 means none.
    EXPECT_EQ(line.stopBits, 0);
    EXPECT_EQ(line.parity, 0);
}

} // namespace
} // namespace nqv::test
