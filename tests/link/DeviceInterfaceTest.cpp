/*
 * Checks the device wrapper against a simulated bus. A failed call sends its operation name and
 * status to the display only while ShowErrors is set. A read that gets fewer bytes than asked
 * leaves the rest of RxBuffer alone and waits out its time-out on the fixture's clock.
 */
#include "tests/support/LinkFixture.h"

#include <cstring>

namespace nqv::test {
namespace {

class DeviceInterfaceTest : public LinkFixture {};

TEST_F(DeviceInterfaceTest, FailedCallNamesOperationAndStatusOnlyWhileShowErrorsIsOn)
{
    sim::SimDeviceSpec d;
    // Advancing the clock to 1 s passes this detach time, so every later query fails.
    d.detachAt = 500ms;
    bus.attach(d);
    ASSERT_EQ(device.openBySerialNumber("NQV4"), FT_OK);
    clock.advance(1s);

    // With ShowErrors off the failure is still returned, but nothing reaches display.errors.
    device.ShowErrors = false;
    EXPECT_NE(device.getQueueStatus(), FT_OK);
    EXPECT_TRUE(display.errors.empty());

    device.ShowErrors = true;
    EXPECT_EQ(device.getQueueStatus(), FT_IO_ERROR);
    ASSERT_EQ(display.errors.size(), 1u);
    EXPECT_NE(display.errors[0].find("FT_GetQueueStatus"), std::string::npos);
    // FT_IO_ERROR is 4 in the D2XX status codes, so this finds the status number in the message.
    EXPECT_NE(display.errors[0].find("4"), std::string::npos);
}

TEST_F(DeviceInterfaceTest, ShortReadKeepsTheEarlierBufferContents)
{
    sim::SimDeviceSpec d;
    bus.attach(d);
    ASSERT_EQ(device.openBySerialNumber("NQV4"), FT_OK);
    link.ConfigurePort(kFirmwareBaud);
    // Bytes the read does not reach stay 'x', which shows that the short read leaves them
    // untouched.
    std::memset(device.RxBuffer.data(), 'x', 8);
    std::memcpy(device.TxBuffer.data(), "S$", 2);
    std::uint32_t n = 0;
    ASSERT_EQ(device.write(2, n), FT_OK);
    // With a 200 ms read time-out, the short read must move the virtual clock by exactly that
    // much.
    device.setTimeouts(200, 0);
    const Duration before = clock.now();
    ASSERT_EQ(device.read(6, n), FT_OK);
    EXPECT_EQ(n, 4u) << "the machine answers four bytes";
    EXPECT_EQ(clock.now() - before, 200ms) << "the read waited out its time-out for the missing two";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(device.RxBuffer.data()), 8), "S42\rxxxx");
}

TEST_F(DeviceInterfaceTest, ReadWithTimeoutZeroReturnsAtOnceWithWhatIsWaiting)
{
    sim::SimDeviceSpec d;
    bus.attach(d);
    ASSERT_EQ(device.openBySerialNumber("NQV4"), FT_OK);
    link.ConfigurePort(kFirmwareBaud);
    std::memcpy(device.TxBuffer.data(), "S$", 2);
    std::uint32_t n = 0;
    device.write(2, n);
    const Duration before = clock.now();
    // No clock time passes between the write and the read, so with the read time-out left at zero
    // nothing has arrived yet and the clock stays put.
    ASSERT_EQ(device.read(4, n), FT_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(clock.now(), before);
}

} // namespace
} // namespace nqv::test
