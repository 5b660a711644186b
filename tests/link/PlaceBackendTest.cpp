// A place's backend: the one-machine rule holds per place, each update sees only its own converter.
#include "link/DeviceInterface.h"
#include "link/LinkControl.h"
#include "link/PlaceBackend.h"
#include "sim/SimBus.h"
#include "tests/support/RecordingDisplay.h"

#include <gtest/gtest.h>

namespace nqv {
namespace {

// The rule "exactly one NQV4" holds per place: two machines on one bus, each update sees its own.
TEST(PlaceBackendTest, ShowsOnlyTheMachineAtItsPlace)
{
    VirtualClock clock;
    sim::SimBus bus(clock);
    sim::SimDeviceSpec a, b;
    a.place = "left";
    b.place = "right";
    bus.attach(a);
    bus.attach(b);

    PlaceBackend right(bus, "right");
    DeviceInterface device(right);
    test::RecordingDisplay display;
    WorkingFields fields;
    LinkControl link(device, display, fields);
    link.Timer1Timer();
    EXPECT_EQ(fields.LinkState, lsConnected);
    EXPECT_EQ(link.lastMatchCount(), 1);
    EXPECT_TRUE(bus.isOpen(1));
    EXPECT_FALSE(bus.isOpen(0));

    PlaceBackend nowhere(bus, "middle");
    std::uint32_t count = 7;
    EXPECT_EQ(nowhere.countDevices(count), FT_OK);
    EXPECT_EQ(count, 0u);
}

} // namespace
} // namespace nqv
