// Discovery, the link watch and a whole update through a pseudo-terminal, with the simulated machine
// on the far end at the real line rates.
#include "link/DeviceInterface.h"
#include "link/LinkControl.h"
#include "link/linux/FtdiSioBackend.h"
#include "tests/linux/FakeSysfs.h"
#include "tests/linux/PtyPeer.h"
#include "tests/support/HexFile.h"
#include "tests/support/RecordingDisplay.h"
#include "upload/UploadSequence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace nqv {
namespace {

using test::FakeSysfs;
using test::intelHex;
using test::PtyPeer;
using test::RecordingDisplay;

// Members are initialised in declaration order: clock and sys before backend, backend before
// device, and device, display and fields before link, since each is built from those before it.
class PtyLink : public ::testing::Test {
protected:
    PtyLink()
    {
        // Device errors go to the recording display, so a test can require display.errors to stay
        // empty.
        device.setErrorSink([this](const std::string& text) { display.showError(text); });
        // A pattern of 64 repeating values, so bytes 0 and 64 are both 0x30.
        for (std::size_t i = 0; i < supportImage.size(); ++i)
            supportImage[i] = std::uint8_t(0x30 + i % 64);
    }

    // Plugs a machine in as ttyUSB0.
    PtyPeer& plug(sim::MachineOptions options = {}, const std::string& tty = "ttyUSB0")
    {
        // One byte more than the image, because the machine stores a leading 'A' in front of it; a
        // 300-byte image makes 301 staged bytes.
        options.supportImageSize = supportImage.size() + 1;
        peers.push_back(std::make_unique<PtyPeer>(clock, options));
        sys.addUsbTty(tty, "0403", "NQV4\n");
        sys.linkNode(tty, peers.back()->slavePath());
        return *peers.back();
    }
    // What happens in the system when the converter is pulled out.
    void pullOut(PtyPeer& peer, const std::string& tty = "ttyUSB0")
    {
        // The peer goes first, then the sysfs entry and the node link, so the next tick's
        // discovery finds nothing at ttyUSB0.
        peer.unplug();
        sys.removeTty(tty);
        sys.unlinkNode(tty);
    }

    std::string writeFirmware(std::size_t dataBytes)
    {
        // Kept so a test can compare the machine's firmware with the text that was written.
        firmware = intelHex(dataBytes);
        const auto path = sys.root() / "fw.hex";
        std::ofstream(path, std::ios::binary) << firmware;
        return path.string();
    }

    SteadyClock clock;
    FakeSysfs sys;
    std::vector<std::unique_ptr<PtyPeer>> peers;
    FtdiSioBackend backend{clock, {sys.sysRoot(), sys.devRoot(), std::nullopt}};
    DeviceInterface device{backend};
    RecordingDisplay display;
    WorkingFields fields;
    LinkControl link{device, display, fields};
    std::vector<std::uint8_t> supportImage = std::vector<std::uint8_t>(300);
    std::string firmware;
};

TEST_F(PtyLink, WatchSeesTheMachineGoAndFindsItAgain)
{
    PtyPeer& first = plug();
    // The first tick finds and opens the machine; a second tick with the machine still present
    // must leave the link connected.
    link.Timer1Timer();
    ASSERT_EQ(fields.LinkState, lsConnected);
    EXPECT_EQ(display.linkIcon, "tick");
    link.Timer1Timer();
    EXPECT_EQ(fields.LinkState, lsConnected);

    pullOut(first);
    // One tick after the pull-out must show the cross, go back to searching and close the device.
    link.Timer1Timer();
    EXPECT_EQ(display.linkIcon, "cross");
    EXPECT_EQ(fields.LinkState, lsSearching);
    EXPECT_FALSE(device.isOpen());
    link.Timer1Timer();
    EXPECT_EQ(fields.LinkState, lsSearching);

    // A fresh peer is added while the first one stays in peers, and the next tick connects to it.
    plug();
    link.Timer1Timer();
    EXPECT_EQ(fields.LinkState, lsConnected);
    EXPECT_EQ(display.linkIcon, "tick");
    EXPECT_TRUE(display.errors.empty());
}

TEST_F(PtyLink, TwoMachinesAreWarnedAboutAndNeitherOpened)
{
    plug({}, "ttyUSB0");
    plug({}, "ttyUSB1");
    // With two converters present the link stays searching and shows exactly one message.
    link.Timer1Timer();
    EXPECT_EQ(fields.LinkState, lsSearching);
    EXPECT_FALSE(device.isOpen());
    ASSERT_EQ(display.messages.size(), 1u);
    EXPECT_EQ(display.messages[0], "Please, connect only one machine");
}

TEST_F(PtyLink, WholeUpdateAtTheRealLineRates)
{
    PtyPeer& peer = plug();
    fields.HexFileName = writeFirmware(512);
    UploadSequence sequence(device, link, display, display, clock, fields, supportImage);
    UploadResult result;
    // The auto-start callback runs the upload as soon as the link connects, so a single tick
    // covers discovery and the whole update.
    link.setAutoStart([&] { result = sequence.open_fileClick(); });

    const Duration start = clock.now();
    link.Timer1Timer(); // finds the machine and runs the update from inside the tick
    const Duration took = clock.now() - start;
    peer.stop();

    EXPECT_EQ(result.outcome, UploadOutcome::Succeeded) << result.message;
    EXPECT_TRUE(display.errors.empty()) << display.errors.front();
    EXPECT_EQ(display.finalIcon, "smile");
    EXPECT_EQ(display.hwLabel, "HW: 0003");

    const sim::SimMachine& m = peer.machine();
    std::string probe;
    // Only bytes received intact at 1,562,500 baud are kept: the probe sent before the update.
    for (const auto& b : m.received())
        if (b.baud == 1562500 && b.intact)
            probe.push_back(char(b.value));
    EXPECT_EQ(probe, "S$RESET1$");
    std::vector<std::uint8_t> staged{'A'};
    staged.insert(staged.end(), supportImage.begin(), supportImage.end());
    EXPECT_TRUE(m.supportImage() == staged);
    EXPECT_EQ(std::string(m.firmware().begin(), m.firmware().end()), firmware);
    EXPECT_EQ(m.phase(), sim::MachinePhase::Done);
    // The handshake's 3.5 s, then the firmware's line time at 38,400 baud (ten bits a byte) at least;
    // the support image and the machine's checks on top.
    EXPECT_GT(took, 3500ms + fromSeconds(double(firmware.size()) * 10 / 38400));
    EXPECT_LT(took, 8s);
}

TEST_F(PtyLink, MachinePulledOutDuringTheUpdate)
{
    sim::MachineOptions options;
    options.startInLoader = true;
    // The machine starts in its loader and drops off the bus once its 400th byte of step 2 has
    // arrived.
    options.unplugAtStep2Byte = 400;
    PtyPeer& peer = plug(options);
    // The pull-out does what pullOut does to the system, but at the moment the machine chooses.
    peer.setOnPulledOut([this] {
        sys.removeTty("ttyUSB0");
        sys.unlinkNode("ttyUSB0");
    });
    fields.BootMode7 = true;
    fields.HexFileName = writeFirmware(512);
    UploadSequence sequence(device, link, display, display, clock, fields, supportImage);
    UploadResult result;
    link.setAutoStart([&] { result = sequence.open_fileClick(); });

    link.Timer1Timer();
    // Taken as soon as the tick returns, to measure how long the update kept going after the
    // pull-out.
    const Duration ended = clock.now();

    EXPECT_TRUE(peer.unplugged());
    EXPECT_EQ(result.outcome, UploadOutcome::Failed);
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(display.closeRequests, 1);
    // Counted from the pull-out: an echo pause of 5 s would be waited out, a hang-up is not.
    EXPECT_LT(ended - peer.unpluggedAt(), 4s)
        << "a vanished machine must end the update, not wait out the echo time-outs";
}

} // namespace
} // namespace nqv
