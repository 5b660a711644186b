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

class TransferFixture : public UploadFixture {
protected:
    // The transfer alone, to a loader that takes everything as its support image and only echoes.
    bool transfer(const std::vector<std::uint8_t>& data, int chunks, int tail, sim::MachineOptions m = {})
    {
        return !transferResult(data, chunks, tail, m); // true: the transfer succeeded
    }
    // The same, with a stop request (asked at every look) and what the transfer returned.
    StepResult transferResult(const std::vector<std::uint8_t>& data, int chunks, int tail, sim::MachineOptions m,
                              std::function<bool()> stopRequested = {})
    {
        m.startInLoader = true;
        m.recordLimit = sim::MachineOptions::kFullRecord; // the tests compare every byte
        if (m.supportImageSize == sim::MachineOptions{}.supportImageSize)
            m.supportImageSize = std::size_t(-1);
        connect(m);
        link.ConfigurePort(kLoaderBaud);
        UploadContext ctx{device, link, display, Waiter(clock), fields, std::move(stopRequested)};
        transferBegun = clock.now();
        return TransferChunks(ctx, data, chunks, tail, Gauge::Gauge2);
    }
    Duration transferBegun{0}; // when the transfer began, the machine found and the line set
};

class TransferSizes : public TransferFixture, public ::testing::WithParamInterface<SizeCase> {};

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

class TransferTest : public TransferFixture {};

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

// A machine that echoes a byte every 4 s (each pause within the 5 s the echo may pause) is given up
// within its piece's line time and the pause, and a stop asked meanwhile ends the transfer within
// a second or two beyond that line time: counted in virtual time.
struct TrickleCase {
    const char* what;
    std::optional<Duration> stopAt; // after the start
    Failure::Kind kind;
    Duration within;
};

void PrintTo(const TrickleCase& c, std::ostream* os) { *os << c.what; }

class TransferTrickle : public TransferFixture, public ::testing::WithParamInterface<TrickleCase> {};

TEST_P(TransferTrickle, AMachineThatTricklesItsEchoIsGivenUp)
{
    const TrickleCase& c = GetParam();
    std::vector<std::uint8_t> data(20000, 'z');
    data[0] = 'A';
    sim::MachineOptions m;
    m.echoTrickle = 4s;
    const StepResult r =
        transferResult(data, 10, 1, m, [&] { return c.stopAt && clock.now() - transferBegun >= *c.stopAt; });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_LE(clock.now() - transferBegun, c.within + 100ms);
    EXPECT_LE(machine().supportImage().size(), 2000u) << "no chunk after the first";
}

INSTANTIATE_TEST_SUITE_P(Table, TransferTrickle,
                         ::testing::Values(TrickleCase{"NoStop", std::nullopt, Failure::TransferError,
                                                       lineTimeOf(kLoaderBaud, 10, 2000) + kEchoSilence},
                                           TrickleCase{"AStop2sIn", 2s, Failure::Interrupted,
                                                       2s + lineTimeOf(kLoaderBaud, 10, 2000) + kStopGrace}),
                         [](const auto& info) { return std::string(info.param.what); });

// A converter that always says a byte is waiting, yet whose reads bring nothing within their
// time-out (a driver gone wrong): the transfer must end like a silent echo, not go round for ever.
class StuckConverter : public DeviceBackend {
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

constexpr Duration kByte = std::chrono::nanoseconds(260417); // 10 bits at 38,400 baud

// An echoing loader behind a converter that holds the echo back as FTDI's do (a USB packet of 62
// bytes goes on when full, the rest once the latency timer has run out after its first byte), in
// virtual time, with a program that wakes up `lateBy` after the bytes it waits for have come. It
// records when each byte left the host, at the line rate after the ones before it.
class HoldingConverter final : public StuckConverter {
public:
    HoldingConverter(VirtualClock& clock, Duration latency, Duration lateBy)
        : StuckConverter(clock), m_clock(clock), m_latency(latency), m_lateBy(lateBy)
    {}

    FtStatus getQueueStatus(DeviceHandle, std::uint32_t& rx) override
    {
        rx = static_cast<std::uint32_t>(passedOn(m_clock.now()) - m_taken);
        return FT_OK;
    }
    FtStatus write(DeviceHandle, const std::uint8_t*, std::uint32_t n, std::uint32_t& written) override
    {
        mostOnItsWay = std::max(mostOnItsWay, departures.size() + n - m_taken);
        for (std::uint32_t i = 0; i < n; ++i) {
            const Duration leaves = std::max(m_clock.now(), m_lineFree);
            m_lineFree = leaves + kByte;
            departures.push_back(leaves);
            // At the loader when its last bit is in, and its echo at the converter a byte later.
            m_echoFree = std::max(leaves + kByte, m_echoFree) + kByte;
            m_echoAt.push_back(m_echoFree);
        }
        written = n;
        return FT_OK;
    }
    FtStatus read(DeviceHandle handle, std::uint8_t* data, std::uint32_t n, std::uint32_t& got) override
    {
        std::uint32_t waiting = 0;
        getQueueStatus(handle, waiting);
        got = std::min(n, waiting);
        for (std::uint32_t i = 0; i < got; ++i)
            data[i] = m_sent[m_taken + i];
        m_taken += got;
        return FT_OK;
    }
    bool waitForBytes(DeviceHandle, std::uint32_t n, Duration timeout) override
    {
        const Duration deadline = m_clock.now() + timeout;
        while (passedOn(m_clock.now()) - m_taken < n && m_clock.now() < deadline)
            m_clock.advance(std::min<Duration>(250us, deadline - m_clock.now()));
        if (passedOn(m_clock.now()) - m_taken >= n)
            m_clock.advance(m_lateBy);
        return true;
    }

    void keep(std::span<const std::uint8_t> sent) { m_sent.assign(sent.begin(), sent.end()); }

    std::vector<Duration> departures;
    std::size_t mostOnItsWay = 0; // written, its echo not read back, with the bytes of a write

private:
    // How many echo bytes the converter has passed on by `t` (which only grows).
    std::size_t passedOn(Duration t)
    {
        while (m_released < m_echoAt.size() && m_echoAt[m_released] <= t) {
            // A packet starts with its first byte; it goes when its 62nd byte comes or the timer runs out.
            const Duration timerOut = m_echoAt[m_released] + m_latency;
            std::size_t end = m_released;
            while (end < m_echoAt.size() && end - m_released < 62 && m_echoAt[end] <= timerOut)
                ++end;
            if ((end - m_released == 62 ? m_echoAt[end - 1] : timerOut) > t)
                break;
            m_released = end;
        }
        return m_released;
    }

    VirtualClock& m_clock;
    Duration m_latency, m_lateBy;
    Duration m_lineFree{0}, m_echoFree{0};
    std::vector<Duration> m_echoAt;
    std::vector<std::uint8_t> m_sent;
    std::size_t m_taken = 0;
    std::size_t m_released = 0;
};

// Inside a chunk the line never stands idle, though the converter holds the echo back and the
// program wakes late; a chunk begins only after the whole echo of the one before.
TEST(TransferWriteAhead, TheLineKeepsSendingInsideAChunk)
{
    struct Row {
        const char* what;
        Duration latency;
        Duration lateBy;
    };
    const Row rows[] = {
        {"a 1 ms latency timer, a prompt program", 1ms, 0ms},
        {"the converter's own 16 ms, a prompt program", 16ms, 0ms},
        {"16 ms, a program that wakes 40 ms late", 16ms, 40ms},
        {"16 ms, a program held up for 150 ms", 16ms, 150ms},
        {"16 ms, a program held up for 700 ms, as a loaded virtual machine was seen to", 16ms, 700ms},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        VirtualClock clock;
        HoldingConverter converter(clock, r.latency, r.lateBy);
        DeviceInterface device(converter);
        RecordingDisplay display;
        WorkingFields fields;
        LinkControl link(device, display, fields);
        ASSERT_EQ(device.openBySerialNumber(kMachineSerial), FT_OK);
        device.setTimeouts(5000, 0);
        std::vector<std::uint8_t> data(3 * 20000);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = std::uint8_t(i * 13 + 1);
        converter.keep(data);
        UploadContext ctx{device, link, display, Waiter(clock), fields, {}};
        ASSERT_FALSE(TransferChunks(ctx, data, 3, 3, Gauge::Gauge2));

        ASSERT_EQ(converter.departures.size(), data.size());
        Duration idle{0};
        for (std::size_t i = 1; i < data.size(); ++i) {
            const Duration gap = converter.departures[i] - converter.departures[i - 1];
            if (i % 20000 == 0)
                EXPECT_GE(gap, 3 * kByte) << "chunk " << i / 20000 << " began before the echo of the one before";
            else
                idle += gap - kByte;
        }
        EXPECT_LT(idle, 1ms) << "the line stood idle inside a chunk";
        EXPECT_LE(converter.mostOnItsWay, kPieceSize);
    }
}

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
    const std::vector<std::uint8_t> data(100, 'A');
    UploadContext ctx{device, link, display, Waiter(clock), fields, {}};
    const StepResult r = TransferChunks(ctx, data, 10, 1, Gauge::Gauge1);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, Failure::TransferError);
    EXPECT_EQ(stuck.reads, 1);
    EXPECT_LE(clock.now(), 5s);
}
} // namespace
} // namespace nqv::test
