#pragma once
// A fresh virtual clock, simulated bus, device interface, recorder and link control for each test.
#include "link/DeviceInterface.h"
#include "link/LinkControl.h"
#include "sim/SimBus.h"
#include "tests/support/RecordingDisplay.h"

#include <gtest/gtest.h>

namespace nqv::test {

class LinkFixture : public ::testing::Test {
protected:
    LinkFixture()
    {
        device.setErrorSink([this](const std::string& text) { display.showError(text); });
    }

    // One timer tick, a second after the previous one.
    void tick()
    {
        clock.advance(1s);
        link.Timer1Timer();
    }

    VirtualClock clock;
    sim::SimBus bus{clock};
    DeviceInterface device{bus};
    RecordingDisplay display;
    WorkingFields fields;
    LinkControl link{device, display, fields};
};

} // namespace nqv::test
