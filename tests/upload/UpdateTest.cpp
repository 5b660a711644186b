#include "link/ForwardingBackend.h"
#include "tests/support/UploadFixture.h"
#include "upload/Transfer.h"

namespace nqv::test {
namespace {

// What a machine cut off in step 1 or 2 is said to be: waiting in its loader, with the way to retry.
const std::string kLostInLoader =
    "The connection to the machine was lost; the machine waits in its loader: to retry, start again with -b (boot "
    "mode 7)";

class UpdateTest : public UploadFixture {};

TEST_F(UpdateTest, HappyPathSendsExactlyTheProtocolAndShowsTheSmilingFace)
{
    connect();
    const std::string hex = intelHex(2000);
    const UploadResult r = runWith(dir.write("fw.hex", hex));

    EXPECT_EQ(r.outcome, UploadOutcome::Succeeded) << r.message;
    EXPECT_EQ(receivedAt(kFirmwareBaud), "S$RESET1$");
    EXPECT_EQ(machine().supportImage(), stagedSupport());
    EXPECT_EQ(machine().supportImage().size(), 16455u);
    EXPECT_EQ(machine().firmware(), bytesOf(hex));
    const auto staged = stagedSupport();
    const std::string expected(staged.begin(), staged.end());
    EXPECT_EQ(receivedAt(kLoaderBaud), expected + hex) << "nothing else went to the loader";
    for (const auto& b : machine().received())
        EXPECT_TRUE(b.intact);

    EXPECT_EQ(fields.HwVersion, 3);
    EXPECT_EQ(display.hwLabel, "HW: 0003");
    EXPECT_EQ(display.step1Icon, "tick");
    EXPECT_EQ(display.step2Icon, "tick");
    EXPECT_EQ(display.finalIcon, "smile");
    EXPECT_TRUE(display.finalIconVisible);
    EXPECT_TRUE(display.closeButtonVisible);
    EXPECT_TRUE(display.focusOnClose);
    EXPECT_TRUE(display.waitingTextVisible);
    EXPECT_FALSE(display.openFileEnabled);
    EXPECT_FALSE(display.timerEnabled);
    EXPECT_EQ(display.gaugeProgress[Gauge::Gauge1], 16455);
    EXPECT_EQ(display.gaugeProgress[Gauge::Gauge2], std::int64_t(hex.size()));
    EXPECT_TRUE(display.messages.empty());
    EXPECT_TRUE(display.errors.empty());
    EXPECT_EQ(display.closeRequests, 0);
    EXPECT_FALSE(bus.isOpen(machineIndex));
    EXPECT_EQ(fields.LinkState, lsSearching);

    const std::vector<std::string> order = {"ShowStep1Running", "ShowStep1Done", "ShowStep2Running", "ShowStep2Done",
                                            "ShowFinished"};
    std::vector<std::string> seen;
    for (const auto& e : display.events)
        if (std::find(order.begin(), order.end(), e) != order.end())
            seen.push_back(e);
    EXPECT_EQ(seen, order);
}

TEST_F(UpdateTest, BootMode7SendsNothingAtTheFirmwareRate)
{
    sim::MachineOptions m;
    m.startInLoader = true;
    connect(m);
    fields.BootMode7 = true;
    const UploadResult r = runWith(dir.write("fw.hex", intelHex(100)));
    EXPECT_EQ(r.outcome, UploadOutcome::Succeeded) << r.message;
    EXPECT_EQ(receivedAt(kFirmwareBaud), "");
    ASSERT_FALSE(machine().received().empty());
    EXPECT_EQ(machine().received().front().value, 'A');
    EXPECT_EQ(machine().received().front().baud, kLoaderBaud);
}

TEST_F(UpdateTest, SupportFileThatStartsWithAGoesOutUnchanged)
{
    const std::string image = "A" + std::string(999, '\x5A');
    sim::MachineOptions m;
    m.supportImageSize = image.size();
    connect(m);
    fields.BinFileName = dir.write("new.bin", image);
    EXPECT_EQ(runWith(dir.write("fw.hex", intelHex(64))).outcome, UploadOutcome::Succeeded);
    EXPECT_EQ(machine().supportImage(), bytesOf(image));
}

TEST_F(UpdateTest, LargeFirmwareAtLineRateSucceeds)
{
    sim::MachineOptions full;
    full.recordLimit = sim::MachineOptions::kFullRecord;
    connect(full);
    const std::string hex = intelHex(1200 * 1024); // about 3.3 MB of text
    ASSERT_GT(hex.size(), 3u * 1024 * 1024);
    const Duration start = clock.now();
    const UploadResult r = runWith(dir.write("big.hex", hex));
    EXPECT_EQ(r.outcome, UploadOutcome::Succeeded) << r.message;
    EXPECT_EQ(machine().firmware().size(), hex.size());
    EXPECT_TRUE(machine().firmware() == bytesOf(hex));
    // Each byte goes out and its echo comes back at 3,840 bytes a second.
    EXPECT_GE(clock.now() - start, fromSeconds(double(hex.size()) / 3840.0));
    EXPECT_LE(clock.now() - start, fromSeconds(double(hex.size() + 16455) / 3840.0 * 1.1 + 10));
}

// Each piece goes out as soon as the echo of the one before is complete: the line never waits for
// the program's next slice. Chunks of this firmware take two pieces each.
TEST_F(UpdateTest, TheLineDoesNotIdleBetweenPieces)
{
    sim::MachineOptions full;
    full.recordLimit = sim::MachineOptions::kFullRecord;
    connect(full);
    const std::string hex = intelHex(30000);
    ASSERT_GT(hex.size() / 20, std::size_t(kPieceSize));
    ASSERT_EQ(runWith(dir.write("fw.hex", hex)).outcome, UploadOutcome::Succeeded);

    std::vector<Duration> loader;
    for (const auto& b : machine().received())
        if (b.baud == kLoaderBaud)
            loader.push_back(b.time);
    const std::size_t support = stagedSupport().size();
    ASSERT_EQ(loader.size(), support + hex.size());
    const Duration byteTime = fromSeconds(10.0 / kLoaderBaud);
    Duration longest{0};
    for (std::size_t i = 1; i < loader.size(); ++i)
        if (i != support) // between the steps the machine answers and the file is read
            longest = std::max(longest, loader[i] - loader[i - 1]);
    // A byte's own line time, then the last echo's on the way back: nothing for the program's wait.
    EXPECT_LE(longest, 2 * byteTime + 1us);
}

// Inside a chunk the next piece goes out while the last bytes of the echo before it still come, so
// that a converter's latency timer does not idle the line between pieces; a chunk begins only once
// the whole echo of the chunk before is back, as the loader expects.
TEST_F(UpdateTest, APieceGoesOutBeforeTheEchoBeforeItEndsButAChunkOnlyAfterIt)
{
    struct Owed final : ForwardingBackend {
        using ForwardingBackend::ForwardingBackend;
        FtStatus write(DeviceHandle h, const std::uint8_t* d, std::uint32_t n, std::uint32_t& w) override
        {
            if (n > 0) {
                owedAtWrite.push_back(written - taken);
                writtenBefore.push_back(written);
            }
            const FtStatus st = m_inner.write(h, d, n, w);
            written += w;
            return st;
        }
        FtStatus read(DeviceHandle h, std::uint8_t* d, std::uint32_t n, std::uint32_t& got) override
        {
            const FtStatus st = m_inner.read(h, d, n, got);
            taken += got;
            return st;
        }
        std::uint64_t written = 0;
        std::uint64_t taken = 0;
        std::vector<std::uint64_t> owedAtWrite;
        std::vector<std::uint64_t> writtenBefore; // where each write began
    } owed(bus);
    // 10 chunks of 10,000 bytes: several pieces each (4,096 bytes, then what tops the bytes on their
    // way up to 4,096 again, each time the echo is down to the lead).
    const std::string image = "A" + std::string(99999, '\x5A');
    sim::MachineOptions m;
    m.startInLoader = true;
    m.supportImageSize = image.size();
    DeviceInterface owedDevice(owed);
    LinkControl owedLink(owedDevice, display, fields);
    UploadSequence owedSequence(owedDevice, owedLink, display, display, clock, fields, builtInSupportImage());
    sim::SimDeviceSpec d;
    d.machine = m;
    machineIndex = bus.attach(d);
    clock.advance(1s);
    owedLink.Timer1Timer();
    ASSERT_EQ(fields.LinkState, lsConnected);
    fields.BootMode7 = true;
    fields.BinFileName = dir.write("big.bin", image);
    display.fileChoice = dir.write("fw.hex", intelHex(100));
    ASSERT_EQ(owedSequence.open_fileClick().outcome, UploadOutcome::Succeeded);

    // Step 1's writes, in chunk order, up to the first beyond its 100,000 bytes.
    std::size_t chunkStarts = 0;
    for (std::size_t k = 0; k < owed.owedAtWrite.size() && owed.writtenBefore[k] < image.size(); ++k) {
        SCOPED_TRACE(k);
        const bool startsAChunk = owed.writtenBefore[k] % 10000 == 0;
        chunkStarts += startsAChunk;
        if (startsAChunk)
            EXPECT_EQ(owed.owedAtWrite[k], 0u) << "a chunk began before the echo of the one before was back";
        else {
            EXPECT_GT(owed.owedAtWrite[k], 0u) << "the line stood idle for the whole echo of the piece before";
            EXPECT_LE(owed.owedAtWrite[k], kPieceLead);
        }
    }
    EXPECT_EQ(chunkStarts, 10u);
}

// A write that returns only once its bytes are on the line (a driver with a small buffer, a program
// held up after the write): the echo and the machine's answer behind it are then waiting together
// when the last piece of step 1 has gone out. That is no transfer error.
TEST_F(UpdateTest, AnAnswerBehindTheWholeEchoIsNoTransferError)
{
    struct SlowWrites final : ForwardingBackend {
        SlowWrites(DeviceBackend& inner, VirtualClock& clock) : ForwardingBackend(inner), clock(clock) {}
        FtStatus write(DeviceHandle h, const std::uint8_t* d, std::uint32_t n, std::uint32_t& w) override
        {
            const FtStatus st = m_inner.write(h, d, n, w);
            clock.advance(fromSeconds((2.0 * n + 40) * 10 / kLoaderBaud));
            return st;
        }
        VirtualClock& clock;
    } slow(bus, clock);
    DeviceInterface slowDevice(slow);
    LinkControl slowLink(slowDevice, display, fields);
    UploadSequence slowSequence(slowDevice, slowLink, display, display, clock, fields, builtInSupportImage());
    sim::SimDeviceSpec d;
    machineIndex = bus.attach(d);
    clock.advance(1s);
    slowLink.Timer1Timer();
    ASSERT_EQ(fields.LinkState, lsConnected);

    display.fileChoice = dir.write("fw.hex", intelHex(500));
    const UploadResult r = slowSequence.open_fileClick();
    EXPECT_EQ(r.outcome, UploadOutcome::Succeeded) << r.message;
    EXPECT_EQ(machine().phase(), sim::MachinePhase::Done);
}

// A clock shared by the machine and the program that now and then jumps ahead, as the time a thread
// finds when it was not scheduled for a while (a busy computer, a simulation sped up 1000 times).
class HeldUpClock final : public Clock {
public:
    HeldUpClock(VirtualClock& base, int every, Duration by) : m_base(base), m_every(every), m_by(by) {}
    Duration now() const override
    {
        if (++m_reads % m_every == 0)
            m_base.advance(m_by);
        return m_base.now();
    }
    void sleepFor(Duration d) override { m_base.sleepFor(d); }

private:
    VirtualClock& m_base;
    int m_every;
    Duration m_by;
    mutable long m_reads = 0;
};

// However long the program was held up, a wait gives up only after it has looked at the line at its
// deadline or later: the machine's bytes that came meanwhile are waiting, as they would be on the
// line, and are no silence. Held up longer than an echo may pause, at many points of the update.
TEST_F(UpdateTest, AProgramHeldUpLongerThanItsTimeOutsStillSucceeds)
{
    const std::string hex = intelHex(20000);
    const std::string path = dir.write("fw.hex", hex);
    for (const int every : {7, 13, 29, 61, 97, 211}) {
        SCOPED_TRACE(every);
        VirtualClock base;
        HeldUpClock clock(base, every, 6s);
        sim::SimBus heldBus(clock);
        DeviceInterface heldDevice(heldBus);
        RecordingDisplay heldDisplay;
        WorkingFields heldFields;
        LinkControl heldLink(heldDevice, heldDisplay, heldFields);
        UploadSequence heldSequence(heldDevice, heldLink, heldDisplay, heldDisplay, clock, heldFields,
                                    builtInSupportImage());
        const std::size_t index = heldBus.attach({});
        base.advance(1s);
        heldLink.Timer1Timer();
        ASSERT_EQ(heldFields.LinkState, lsConnected);
        heldDisplay.fileChoice = path;
        const UploadResult r = heldSequence.open_fileClick();
        EXPECT_EQ(r.outcome, UploadOutcome::Succeeded) << r.message;
        EXPECT_EQ(heldBus.machine(index)->firmwareCount(), hex.size());
    }
}

// The result names the firmware bytes step 2 sent, once it began; none when it did not.
TEST(UpdateResultTest, NamesTheFirmwareStep2Sent)
{
    struct Row {
        const char* what;
        std::optional<int> step1Error;
        std::optional<int> step2Error;
        bool sent;
    };
    const Row rows[] = {
        {"accepted", std::nullopt, std::nullopt, true},
        {"the firmware refused", std::nullopt, 3, true},
        {"the hardware refused in step 1", 1, std::nullopt, false},
    };
    TempDir dir;
    const std::string hex = intelHex(300);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Rig rig;
        sim::SimDeviceSpec d;
        d.machine.step1ErrorDigit = r.step1Error;
        d.machine.step2ErrorDigit = r.step2Error;
        rig.bus.attach(d);
        rig.tick();
        rig.display.fileChoice = dir.write("fw.hex", hex);
        const UploadResult result = rig.sequence.open_fileClick();
        ASSERT_EQ(result.firmwareSent.has_value(), r.sent);
        if (r.sent) {
            EXPECT_EQ(std::string(result.firmwareSent->begin(), result.firmwareSent->end()), hex);
        }
    }
}

TEST_F(UpdateTest, CancelledDialogTouchesNothingAndDiscoveryResumes)
{
    connect();
    display.fileChoice.reset();
    const UploadResult r = sequence.open_fileClick();
    EXPECT_EQ(r.outcome, UploadOutcome::Cancelled);
    EXPECT_TRUE(machine().received().empty());
    EXPECT_TRUE(display.timerEnabled);
    EXPECT_TRUE(display.openFileEnabled);
    EXPECT_EQ(display.closeRequests, 0);
    EXPECT_TRUE(display.messages.empty());
    // The operator can try again.
    EXPECT_EQ(runWith(dir.write("fw.hex", intelHex(50))).outcome, UploadOutcome::Succeeded);
}

TEST_F(UpdateTest, OnlyOneUpdatePerStart)
{
    connect();
    ASSERT_EQ(runWith(dir.write("fw.hex", intelHex(50))).outcome, UploadOutcome::Succeeded);
    const auto before = machine().received().size();
    tick();
    EXPECT_NE(runWith(dir.path("fw.hex")).outcome, UploadOutcome::Succeeded);
    EXPECT_EQ(machine().received().size(), before);
}

TEST_F(UpdateTest, InterruptBetweenStepsLeavesTheMachineInItsLoader)
{
    connect();
    // The request comes once step 1 shows its tick.
    sequence.setInterruptCheck([&] { return display.step1Icon == "tick"; });
    const UploadResult r = runWith(dir.write("fw.hex", intelHex(50)));
    EXPECT_EQ(r.outcome, UploadOutcome::Interrupted);
    EXPECT_TRUE(r.machineTouched);
    EXPECT_NE(r.message.find("interrupted"), std::string::npos);
    EXPECT_TRUE(machine().firmware().empty());
    EXPECT_EQ(machine().phase(), sim::MachinePhase::AwaitFirmware);
}

TEST_F(UpdateTest, InterruptInStep2StopsAtThePieceBoundary)
{
    connect();
    // The request comes once the first bytes of the firmware have reached the machine.
    sequence.setInterruptCheck([&] { return machine().firmware().size() > 0; });
    // 40,000 bytes of data make about 115 KB of text: chunks of 5.7 KB, each two pieces.
    const std::string firmware = intelHex(40000);
    const UploadResult r = runWith(dir.write("fw.hex", firmware));
    EXPECT_EQ(r.outcome, UploadOutcome::Interrupted);
    EXPECT_TRUE(r.machineTouched);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->kind, Failure::Interrupted);
    // The request came while the first chunk's first piece was on its way: that piece went whole,
    // then nothing more.
    const std::size_t sent = machine().firmware().size();
    EXPECT_EQ(sent, std::size_t(kPieceSize)) << "stopped at a piece boundary, not mid-piece or at the end";
    EXPECT_EQ(machine().phase(), sim::MachinePhase::AwaitFirmware);
}

TEST_F(UpdateTest, InterruptInTheVerdictWaitEndsTheWaitAndNotTheMachine)
{
    sim::MachineOptions options;
    options.noVerdict = true;
    connect(options);
    // The request comes once step 2 shows its tick, in the wait for the verdict.
    sequence.setInterruptCheck([&] { return display.step2Icon == "tick"; });
    const Duration start = clock.now();
    const UploadResult r = runWith(dir.write("fw.hex", intelHex(50)));
    EXPECT_EQ(r.outcome, UploadOutcome::Interrupted);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->kind, Failure::InterruptedVerdict);
    EXPECT_NE(r.message.find("restarts by itself"), std::string::npos);
    EXPECT_LT(clock.now() - start, 60s) << "the two-minute wait should have ended on the request";
    EXPECT_EQ(std::string(machine().firmware().begin(), machine().firmware().end()), intelHex(50));
}

TEST_F(UpdateTest, NamedFirmwareRunsFromDiscoveryWithoutDialogOrDeviceBoxes)
{
    fields.HexFileName = dir.write("fw.hex", intelHex(500));
    sim::SimDeviceSpec d;
    d.attachAt = 1500ms;
    d.machine.unplugAtStep2Byte = 100;
    machineIndex = bus.attach(d);
    display.fileChoice = "/nonexistent/never-asked.hex";
    UploadResult result;
    link.setAutoStart([&] { result = sequence.open_fileClick(); });
    tick();
    tick();
    EXPECT_EQ(result.outcome, UploadOutcome::Failed);
    EXPECT_TRUE(display.errors.size() == 1 && display.errors[0] == kLostInLoader)
        << "device errors pass silently while discovery runs the update";
    EXPECT_EQ(machine().supportImage().size(), 16455u);
}

TEST_F(UpdateTest, ButtonStartedUpdateShowsTheDeviceErrorBoxToo)
{
    sim::MachineOptions m;
    m.unplugAtStep2Byte = 100;
    connect(m);
    const UploadResult r = runWith(dir.write("fw.hex", intelHex(500)));
    EXPECT_EQ(r.outcome, UploadOutcome::Failed);
    ASSERT_EQ(display.errors.size(), 2u);
    EXPECT_NE(display.errors[0].find("FT_"), std::string::npos);
    EXPECT_EQ(display.errors[1], kLostInLoader);
    EXPECT_EQ(display.closeRequests, 1);
}

TEST_F(UpdateTest, UnpluggedAtEachPhaseEndsWithOneDeviceBoxAndAClearMessage)
{
    struct Row {
        const char* phase;
        Duration afterClick;
        bool noVerdict;
        Duration noticedWithin;
        bool inLoader; // cut off in step 1 or 2, the machine waits in its loader
    };
    // The wait for the loader to start talks to nobody; the loss shows when step 1 begins.
    for (const Row& r : {Row{"loader start wait", 1s, false, 3s, true}, Row{"support image", 5s, false, 100ms, true},
                         Row{"firmware", 9s, false, 100ms, true}, Row{"verdict wait", 30s, true, 100ms, false}}) {
        SCOPED_TRACE(r.phase);
        Rig rig;
        sim::SimDeviceSpec d;
        d.machine.noVerdict = r.noVerdict;
        d.detachAt = 1s + r.afterClick;
        rig.bus.attach(d);
        rig.tick();
        rig.display.fileChoice = dir.write("fw.hex", intelHex(4000));
        const UploadResult res = rig.sequence.open_fileClick();
        EXPECT_EQ(res.outcome, UploadOutcome::Failed);
        EXPECT_EQ(res.message, r.inLoader ? kLostInLoader : "The connection to the machine was lost");
        ASSERT_EQ(rig.display.errors.size(), 2u);
        EXPECT_EQ(rig.display.errors[0].rfind("FT_", 0), 0u) << rig.display.errors[0];
        EXPECT_EQ(rig.display.closeRequests, 1);
        EXPECT_LT(rig.clock.now(), 1s + r.afterClick + r.noticedWithin);
    }
}

} // namespace
} // namespace nqv::test
