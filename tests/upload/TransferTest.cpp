#include "tests/support/UploadFixture.h"
#include "upload/Transfer.h"

namespace nqv::test {
namespace {

struct SizeCase {
    std::int32_t dataSize;
    int chunks;
    int tail;
    std::vector<std::int64_t> progress; // after the reset to 0, one value per chunk
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.dataSize << " bytes in " << c.chunks; }

std::vector<std::int64_t> steps(std::int64_t size, int count, std::int64_t last)
{
    std::vector<std::int64_t> v{0};
    for (int i = 1; i < count; ++i)
        v.push_back(size * i);
    v.push_back(size * (count - 1) + last);
    return v;
}

class TransferSizes : public UploadFixture, public ::testing::WithParamInterface<SizeCase> {
protected:
    // The transfer alone, to a loader that takes everything as its support image and only echoes.
    bool transfer(const std::vector<std::uint8_t>& data, int chunks, int tail, sim::MachineOptions m = {})
    {
        m.startInLoader = true;
        m.recordLimit = sim::MachineOptions::kFullRecord; // the tests compare every byte
        if (m.supportImageSize == sim::MachineOptions{}.supportImageSize)
            m.supportImageSize = std::size_t(-1);
        connect(m);
        link.ConfigurePort(kLoaderBaud);
        fields.UploadData = data;
        fields.DataSize = std::int32_t(data.size());
        UploadContext ctx{device, link, display, Waiter(clock), fields, {}};
        return !TransferChunks(ctx, chunks, tail, Gauge::Gauge2); // true: the transfer succeeded
    }
};

TEST_P(TransferSizes, ChunksProgressAndBytes)
{
    const SizeCase& c = GetParam();
    std::vector<std::uint8_t> data(std::size_t(c.dataSize));
    if (!data.empty())
        data[0] = 'A';
    for (std::size_t i = 1; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7);
    EXPECT_TRUE(transfer(data, c.chunks, c.tail));
    EXPECT_EQ(display.progressHistory[Gauge::Gauge2], c.progress);
    EXPECT_EQ(display.gaugeMax[Gauge::Gauge2], c.dataSize);
    EXPECT_EQ(machine().supportImage(), data) << "the loader got the bytes in order, nothing added";
}

INSTANTIATE_TEST_SUITE_P(Table, TransferSizes,
                         ::testing::Values(SizeCase{16455, 10, 1, steps(1645, 10, 1650)},
                                           SizeCase{1000, 20, 3, steps(50, 20, 50)},
                                           SizeCase{7, 10, 1, steps(0, 10, 7)},
                                           SizeCase{0, 20, 3, std::vector<std::int64_t>(21, 0)},
                                           // Chunks far beyond the transfer buffers.
                                           SizeCase{3 * 262144 + 5, 2, 3, steps(393218, 2, 393219)}));

TEST(ChunkPlanTest, RemainderGoesToTheLastChunk)
{
    struct Row {
        std::int32_t size;
        int count;
        ChunkPlan plan;
    };
    for (const Row& r : {Row{16455, 10, {1645, 1650}}, Row{1000, 20, {50, 50}}, Row{7, 10, {0, 7}}, Row{0, 20, {0, 0}},
                         Row{19, 20, {0, 19}}, Row{21, 20, {1, 2}}}) {
        SCOPED_TRACE(r.size);
        const ChunkPlan p = planChunks(r.size, r.count);
        EXPECT_EQ(p.size, r.plan.size);
        EXPECT_EQ(p.last, r.plan.last);
    }
}

class TransferTest : public TransferSizes {};

TEST_F(TransferTest, WrongEchoInChunk3Of20StopsWithProgressAtTheEndOfChunk2)
{
    std::vector<std::uint8_t> data(1000, 'x');
    data[0] = 'A';
    sim::MachineOptions m;
    // The echo of byte 120 (chunk 3 holds bytes 100 to 149) comes back wrong.
    m.corruptStep1Echo = 120;
    EXPECT_FALSE(transfer(data, 20, 3, m));
    EXPECT_EQ(fields.ErrorCode, 6);
    EXPECT_EQ(display.gaugeProgress[Gauge::Gauge2], 100);
    EXPECT_EQ(machine().supportImage().size(), 150u) << "no chunk after the bad one is sent";
}

TEST_F(TransferTest, WrongEchoOfTheUncomparedTailPasses)
{
    std::vector<std::uint8_t> data(1000, 'x');
    data[0] = 'A';
    sim::MachineOptions m;
    m.supportImageSize = 1000;
    m.alterTailEcho = true;
    EXPECT_TRUE(transfer(data, 20, 1, m));
}

TEST_F(TransferTest, SlowEchoOfALongChunkIsWaitedForWhileBytesKeepComing)
{
    // 20 chunks of 30,000 bytes: each echo takes about 7.8 s at the line rate, longer than the
    // 5 s the echo may pause.
    std::vector<std::uint8_t> data(600000, 'y');
    data[0] = 'A';
    EXPECT_TRUE(transfer(data, 20, 3));
    EXPECT_EQ(display.gaugeProgress[Gauge::Gauge2], 600000);
}

// A converter that always says a byte is waiting, yet whose reads bring nothing within their
// time-out (a driver gone wrong): the transfer must end like a silent echo, not go round for ever.
class StuckConverter final : public DeviceBackend {
public:
    explicit StuckConverter(VirtualClock& clock) : m_clock(clock) {}
    FtStatus countDevices(std::uint32_t& count) override
    {
        count = 1;
        return FT_OK;
    }
    FtStatus serialNumberByIndex(std::uint32_t, std::string& serial) override
    {
        serial = kMachineSerial;
        return FT_OK;
    }
    FtStatus openBySerialNumber(const std::string&, DeviceHandle& handle) override
    {
        handle = 1;
        return FT_OK;
    }
    FtStatus close(DeviceHandle) override { return FT_OK; }
    FtStatus resetDevice(DeviceHandle) override { return FT_OK; }
    FtStatus setDataCharacteristics(DeviceHandle, int, int, int) override { return FT_OK; }
    FtStatus setBaudRate(DeviceHandle, std::uint32_t) override { return FT_OK; }
    FtStatus setTimeouts(DeviceHandle, std::uint32_t readMs, std::uint32_t) override
    {
        m_readMs = readMs;
        return FT_OK;
    }
    FtStatus getQueueStatus(DeviceHandle, std::uint32_t& rx) override
    {
        rx = 1;
        return FT_OK;
    }
    FtStatus write(DeviceHandle, const std::uint8_t*, std::uint32_t n, std::uint32_t& written) override
    {
        written = n;
        return FT_OK;
    }
    FtStatus read(DeviceHandle, std::uint8_t*, std::uint32_t, std::uint32_t& got) override
    {
        if (++reads > 50)
            return FT_IO_ERROR; // ends a transfer that would otherwise go round for ever
        m_clock.advance(std::chrono::milliseconds(m_readMs));
        got = 0;
        return FT_OK;
    }
    int reads = 0;

private:
    VirtualClock& m_clock;
    std::uint32_t m_readMs = 0;
};

TEST(TransferStuck, ReadsThatBringNothingEndTheTransfer)
{
    VirtualClock clock;
    StuckConverter stuck(clock);
    DeviceInterface device(stuck);
    RecordingDisplay display;
    WorkingFields fields;
    LinkControl link(device, display, fields);
    ASSERT_EQ(device.openBySerialNumber(kMachineSerial), FT_OK);
    device.setTimeouts(5000, 0);
    fields.UploadData.assign(100, 'A');
    fields.DataSize = 100;
    UploadContext ctx{device, link, display, Waiter(clock), fields, {}};
    const StepResult r = TransferChunks(ctx, 10, 1, Gauge::Gauge1);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, Failure::TransferError);
    EXPECT_EQ(stuck.reads, 1);
    EXPECT_LE(clock.now(), 5s);
}
} // namespace
} // namespace nqv::test
