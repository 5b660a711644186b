// The console program's search loop in virtual time: between its once-a-second ticks it sleeps, it
// does not poll the device or wake up a hundred times a second.
#include "session/TickLoop.h"
#include "session/HeadlessFrontEnd.h"
#include "link/DeviceInterface.h"
#include "link/LinkControl.h"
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
class CountingBackend final : public DeviceBackend {
public:
    explicit CountingBackend(DeviceBackend& inner) : m_inner(inner) {}
    int calls = 0;

    FtStatus countDevices(std::uint32_t& c) override { return ++calls, m_inner.countDevices(c); }
    FtStatus serialNumberByIndex(std::uint32_t i, std::string& s) override
    {
        return ++calls, m_inner.serialNumberByIndex(i, s);
    }
    FtStatus openBySerialNumber(const std::string& s, DeviceHandle& h) override
    {
        return ++calls, m_inner.openBySerialNumber(s, h);
    }
    FtStatus close(DeviceHandle h) override { return ++calls, m_inner.close(h); }
    FtStatus resetDevice(DeviceHandle h) override { return ++calls, m_inner.resetDevice(h); }
    FtStatus setDataCharacteristics(DeviceHandle h, int w, int s, int p) override
    {
        return ++calls, m_inner.setDataCharacteristics(h, w, s, p);
    }
    FtStatus setBaudRate(DeviceHandle h, std::uint32_t b) override { return ++calls, m_inner.setBaudRate(h, b); }
    FtStatus setTimeouts(DeviceHandle h, std::uint32_t r, std::uint32_t w) override
    {
        return ++calls, m_inner.setTimeouts(h, r, w);
    }
    FtStatus getQueueStatus(DeviceHandle h, std::uint32_t& n) override { return ++calls, m_inner.getQueueStatus(h, n); }
    FtStatus write(DeviceHandle h, const std::uint8_t* d, std::uint32_t n, std::uint32_t& w) override
    {
        return ++calls, m_inner.write(h, d, n, w);
    }
    FtStatus read(DeviceHandle h, std::uint8_t* d, std::uint32_t n, std::uint32_t& g) override
    {
        return ++calls, m_inner.read(h, d, n, g);
    }
    bool waitForBytes(DeviceHandle h, std::uint32_t n, Duration t) override
    {
        return ++calls, m_inner.waitForBytes(h, n, t);
    }

private:
    DeviceBackend& m_inner;
};

class MachineWait : public ::testing::Test {
protected:
    std::optional<UploadResult> run(int waitSeconds)
    {
        fields.HexFileName = dir.write("fw.hex", intelHex(100));
        return waitForMachineAndUpdate(link, sequence, frontEnd, waiter, clock, waitSeconds, [] { return false; });
    }

    CountingClock clock;
    sim::SimBus bus{clock};
    CountingBackend counting{bus};
    DeviceInterface device{counting};
    RecordingDisplay display;
    WorkingFields fields;
    HeadlessFrontEnd frontEnd{fields};
    LinkControl link{device, display, fields};
    UploadSequence sequence{device, link, display, frontEnd, clock, fields, builtInSupportImage()};
    Waiter waiter{clock, display};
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
