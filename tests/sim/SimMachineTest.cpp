/*
 * Drives the simulated machine directly in virtual time. hostSend puts bytes on the line stamped
 * with the moment they are sent, advanceTo moves the machine's clock forward, and hostTake drains
 * whatever has reached the host queue by then. The checks cover four things: line timing at a
 * given baud, which host settings get an answer, what a rate change or a converter reset does to
 * bytes already in flight, and how much of a long upload the machine keeps.
 */
#include "sim/SimMachine.h"

#include <gtest/gtest.h>

#include <string>

namespace nqv::sim {
namespace {

// Only the baud is set; every other setting keeps LineSettings' own defaults, and the probe test
// changes the word length on top of that.
LineSettings line(std::uint32_t baud)
{
    LineSettings l;
    l.baud = baud;
    return l;
}

// Starts the machine in its loader, where bytes are echoed back, instead of the default start that
// answers the probe and takes the reset command.
MachineOptions inLoader()
{
    MachineOptions o;
    o.startInLoader = true;
    return o;
}

void send(SimMachine& m, const std::string& s, Duration at)
{
    m.hostSend(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), at);
}

// Advances first, so everything that has arrived by at is in the queue, then takes the whole
// queue; a second call returns only what arrived after the first.
std::string take(SimMachine& m, Duration at)
{
    m.advanceTo(at);
    std::string out(m.hostQueueSize(), '\0');
    m.hostTake(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
    return out;
}

TEST(SimMachineTest, ProbeIsAnsweredAtTheRunningRateOnly)
{
    struct Row {
        std::uint32_t hostBaud;
        int wordLength;
        std::string answer;
    };
    // 1520000 is about 2.7% below 1562500 and is still answered, while 38400 baud, or a 7-bit word
    // at the right rate, gets no answer at all.
    for (const Row& r : {Row{1562500, 8, "S42\r"}, Row{38400, 8, ""}, Row{1562500, 7, ""}, Row{1520000, 8, "S42\r"}}) {
        SCOPED_TRACE(std::to_string(r.hostBaud) + " baud, " + std::to_string(r.wordLength) + " bits");
        SimMachine m;
        LineSettings host = line(r.hostBaud);
        host.wordLength = r.wordLength;
        m.setHostLine(host, 0s);
        send(m, "S$", 0s);
        EXPECT_EQ(take(m, 10ms), r.answer);
    }
}

TEST(SimMachineTest, BytesTakeTheirLineTime)
{
    SimMachine m(inLoader());
    m.setHostLine(line(38400), 0s);
    // At 10 bits a byte, 38400 baud carries 3840 bytes a second, so these bytes fill one second of
    // line time. By 999 ms all but the last five echoes are back, and by 1001 ms those five are
    // too.
    send(m, std::string(3840, 'x'), 0s);
    // Each byte arrives after 1/3840 s and is echoed at once, taking as long again.
    EXPECT_EQ(take(m, 999ms).size(), 3835u);
    EXPECT_EQ(take(m, 1001ms).size(), 5u);
    ASSERT_FALSE(m.received().empty());
    // Each received byte is recorded with the baud the host line had when it came.
    EXPECT_EQ(m.received().front().baud, 38400u);
}

TEST(SimMachineTest, ResetCommandRestartsIntoTheLoaderAtItsOwnRate)
{
    SimMachine m;
    m.setHostLine(line(1562500), 0s);
    send(m, "RESET1$", 0s);
    // 100 ms after the command the machine is still restarting; only when the host moves to 38400
    // does it reach AwaitSupport, where a byte comes back unchanged.
    m.advanceTo(100ms);
    EXPECT_EQ(m.phase(), MachinePhase::Restarting);
    m.setHostLine(line(38400), 1s);
    EXPECT_EQ(m.phase(), MachinePhase::AwaitSupport);
    send(m, "A", 1s);
    EXPECT_EQ(take(m, 2s), "A");
}

TEST(SimMachineTest, EchoAtTheWrongHostRateArrivesGarbled)
{
    SimMachine m(inLoader());
    m.setHostLine(line(38400), 0s);
    send(m, "A", 0s);
    m.advanceTo(100us); // the echo is still on the wire when the host changes its rate
    m.setHostLine(line(1562500), 100us);
    const std::string got = take(m, 1s);
    ASSERT_EQ(got.size(), 1u);
    // One byte still arrives, but read at a rate about forty times faster than it was sent, it is
    // not the "A" that went out.
    EXPECT_NE(got, "A");
}

TEST(SimMachineTest, ResetOfTheConverterDropsWaitingAndUnsentBytes)
{
    SimMachine m(inLoader());
    m.setHostLine(line(38400), 0s);
    send(m, std::string(100, 'x'), 0s);
    // 100 bytes need about 26 ms at 3840 bytes a second. By 10 ms about 38 have arrived, so a
    // record of under 40 shows that the rest went with the reset queues.
    m.advanceTo(10ms);
    m.resetHostQueues(10ms);
    EXPECT_EQ(m.hostQueueSize(), 0u);
    const std::string later = take(m, 1s);
    EXPECT_LE(later.size(), 1u) << "only an echo already on the wire may still arrive";
    EXPECT_LT(m.received().size(), 40u);
}

// A firmware far larger than the record: the machine keeps counts and the digest of every byte, but
// holds only the first bytes, so memory does not grow with the file. Asked for, it keeps them all.
TEST(SimMachineTest, RecordIsBoundedUnlessAFullOneIsAskedFor)
{
    std::string firmware;
    // Each line is 45 bytes: a 9-byte header, 32 data characters, a 2-character checksum and CR
    // LF. Lines are added until the file is at least three times the default record limit, so the
    // default row must cut the record short.
    for (int i = 0; firmware.size() < 3 * MachineOptions::kDefaultRecordLimit; ++i)
        firmware += ":10000000" + std::string(32, char('0' + i % 10)) + "00\r\n";
    firmware += ":00000001FF\r\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(firmware.data());

    struct Row {
        const char* name;
        std::size_t limit;
    } rows[] = {
        {"default", MachineOptions::kDefaultRecordLimit},
        {"full", MachineOptions::kFullRecord},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MachineOptions o = inLoader();
        // The one-byte support image is filled by the "A" sent first. Every later byte counts as
        // firmware, which is why receivedCount is one higher than firmwareCount.
        o.supportImageSize = 1;
        o.recordLimit = r.limit;
        SimMachine m(o);
        m.setHostLine(line(38400), 0s);
        send(m, "A", 0s);
        send(m, firmware, 0s);
        // Ten bits a byte at 38400 baud, plus 100 bytes of slack, is time enough for the whole
        // file and its end record to arrive.
        m.advanceTo(fromSeconds(double(firmware.size() + 100) * 10 / 38400));

        EXPECT_EQ(m.phase(), MachinePhase::Verifying) << "the end-of-file record was seen";
        EXPECT_EQ(m.firmwareCount(), firmware.size());
        EXPECT_EQ(m.firmwareDigest(), fnv1a(bytes, firmware.size()));
        EXPECT_EQ(m.receivedCount(), firmware.size() + 1);
        // Counts and digest cover every byte whatever the limit; only the held copy is cut to the
        // limit, and that copy must match the start of the file byte for byte.
        EXPECT_EQ(m.firmware().size(), std::min(r.limit, firmware.size()));
        EXPECT_EQ(m.received().size(), std::min(r.limit, firmware.size() + 1));
        EXPECT_TRUE(std::equal(m.firmware().begin(), m.firmware().end(), bytes));
    }
}

// Sleeping until hostQueueReachesAt() must never step over the moment the bytes are there.
TEST(SimMachineTest, HostQueueReachesAtIsTheMomentTheBytesAreThere)
{
    SimMachine m(inLoader());
    m.setHostLine(line(38400), 0s);
    send(m, std::string(100, 'x'), 0s);
    for (std::size_t n : {1u, 2u, 50u, 100u}) {
        SCOPED_TRACE(n);
        // At one nanosecond before at there must be fewer than n bytes. At at itself there may
        // still be fewer when the bound covered bytes not yet echoed, and then the new bound must
        // lie later.
        const Duration at = m.hostQueueReachesAt(n);
        m.advanceTo(at - 1ns);
        EXPECT_LT(m.hostQueueSize(), n) << "not before";
        m.advanceTo(at);
        if (m.hostQueueSize() < n) {
            // A bound for bytes not yet echoed: the next bound is later, never earlier.
            EXPECT_GT(m.hostQueueReachesAt(n), at);
        }
    }
    m.advanceTo(1s);
    // Only 100 bytes were sent, so a 101st never comes and no finite moment is given.
    EXPECT_EQ(m.hostQueueReachesAt(101), Duration::max()) << "nothing more is on its way";
}

} // namespace
} // namespace nqv::sim
