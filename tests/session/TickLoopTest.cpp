// The console program's search loop in virtual time: between its once-a-second ticks it sleeps, it
// does not poll the device or wake up a hundred times a second.
#include "session/TickLoop.h"
#include "session/HeadlessFrontEnd.h"
#include "link/ForwardingBackend.h"
#include "session/UpdateRig.h"
#include "sim/SimBus.h"
#include "tests/support/HexFile.h"
#include "tests/support/RecordingDisplay.h"
#include "upload/SupportImage.h"
#include "upload/UploadSequence.h"

#include <gtest/gtest.h>

namespace nqv::test {
namespace {

// Virtual time that counts how often the program let time pass: each is a wake-up of a real clock.
class CountingClock final : public Clock {
public:
    Duration now() const override { return m_clock.now(); }
    void sleepFor(Duration d) override
    {
        ++sleeps;
        m_clock.sleepFor(d);
    }
    int sleeps = 0;

private:
    VirtualClock m_clock;
};

// Passes every call on to the bus, counting them.
class CountingBackend final : public ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;
    int calls = 0;

private:
    void enter() override { ++calls; }
};

class MachineWait : public ::testing::Test {
protected:
    std::optional<UploadResult> run(int waitSeconds)
    {
        fields.HexFileName = dir.write("fw.hex", intelHex(100));
        return runTicks(rig, frontEnd, std::chrono::seconds(waitSeconds), [] { return false; });
    }

    CountingClock clock;
    sim::SimBus bus{clock};
    CountingBackend counting{bus};
    RecordingDisplay display;
    WorkingFields fields;
    HeadlessFrontEnd frontEnd{fields};
    UpdateRig rig{counting, display, frontEnd, clock, fields, builtInSupportImage()};
    TempDir dir;
};

TEST_F(MachineWait, SearchingSleepsUntilTheNextTick)
{
    const auto result = run(10);
    EXPECT_FALSE(result);
    EXPECT_EQ(clock.now(), 10s);
    EXPECT_LE(clock.sleeps, 2 * 10) << "at most two wake-ups a second";
    EXPECT_LE(counting.calls, 2 * 11) << "a device count (and no more) on each tick";
}

TEST_F(MachineWait, AMachinePluggedInLaterIsFoundAndUpdated)
{
    sim::SimDeviceSpec spec;
    spec.attachAt = 3500ms;
    spec.machine.supportImageSize = builtInSupportImage().size() + 1;
    bus.attach(spec);

    const auto result = run(10);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, UploadOutcome::Succeeded) << result->message;
    EXPECT_EQ(bus.machine(0)->phase(), sim::MachinePhase::Done);
}

} // namespace
} // namespace nqv::test
