#pragma once
// A fresh virtual clock, simulated bus, device interface, recorder, link control and update sequence.
#include "link/DeviceInterface.h"
#include "link/LinkControl.h"
#include "sim/SimBus.h"
#include "tests/support/RecordingDisplay.h"
#include "upload/SupportImage.h"
#include "upload/UploadSequence.h"

#include <gtest/gtest.h>

namespace nqv::test {

struct Rig {
    Rig()
    {
        device.setErrorSink([this](const std::string& text) { display.showError(text); });
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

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
    UploadSequence sequence{device, link, display, display, clock, fields, builtInSupportImage()};
};

class LinkFixture : public ::testing::Test, public Rig {};

} // namespace nqv::test
