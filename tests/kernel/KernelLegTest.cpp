// The programs in a guest whose own kernel (Debian's, with its usbcore, xhci and ftdi_sio) drives two
// emulated FTDI converters: the machine's (NQV4), its line played by the simulated machine, and
// another one (OTHER1) that is nobody's business. After every program, each converter's latency
// timer and terminal settings must be as they were before it, and OTHER1 must not have been sent a
// single USB request while it ran. Run by scripts/kernel-test.sh, which makes the guest.
#include "tests/kernel/Guest.h"
#include "tests/linux/PtyPeer.h"
#include "tests/support/HexFile.h"
#include "tests/support/JsonLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace nqv::test {
namespace {

using namespace std::chrono_literals;

// The firmware every update sends: what the machine must have received, byte for byte.
const std::string kFirmware = intelHex(2048);

std::string base64(const std::string& in)
{
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        const unsigned n = (unsigned(std::uint8_t(in[i])) << 16) |
            (i + 1 < in.size() ? unsigned(std::uint8_t(in[i + 1])) << 8 : 0u) |
            (i + 2 < in.size() ? unsigned(std::uint8_t(in[i + 2])) : 0u);
        out += k[(n >> 18) & 63];
        out += k[(n >> 12) & 63];
        out += i + 1 < in.size() ? k[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? k[n & 63] : '=';
    }
    return out;
}

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

class KernelLeg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_peer = makePeer({});
        s_guest = std::make_unique<Guest>(env("NQV_GUEST_KERNEL"), env("NQV_GUEST_INITRD"), env("NQV_GUEST_WORK"),
                                          s_peer->slavePath());
        s_guestForPeers = s_guest.get();
        s_ready = s_guest->waitReady(180s);
        if (s_ready)
            s_ready = s_guest->run("echo " + base64(kFirmware) + " | base64 -d >/tmp/fw.hex").status == 0;
    }
    static void TearDownTestSuite()
    {
        s_guestForPeers = nullptr;
        s_guest.reset();
        s_peer.reset();
    }
    void SetUp() override { ASSERT_TRUE(s_ready) << "the guest did not come up: see console.log and commands.log"; }

    // A machine that hears what QEMU's converter really sends on the line: the rate its divisor
    // makes, not the standard rate QEMU sets the pseudo-terminal to.
    static std::unique_ptr<PtyPeer> makePeer(sim::MachineOptions options)
    {
        return std::make_unique<PtyPeer>(s_clock, std::move(options), 1ms, false, []() -> std::optional<LineFormat> {
            Guest* g = s_guestForPeers.load();
            return g ? g->machineLine() : std::nullopt;
        });
    }

    // A new machine at the same USB port (the one there pulled out first, unless it is gone).
    static void replugMachine(sim::MachineOptions options = {}, bool alreadyOut = false)
    {
        auto next = makePeer(std::move(options));
        if (!alreadyOut)
            s_guest->unplugMachine();
        s_guest->plugMachine(next->slavePath());
        s_peer = std::move(next);
        ASSERT_EQ(s_guest->run("wait-port NQV4 60", 90s).status, 0) << "the converter did not come back";
    }

    // Each converter's latency timer and settings, by serial number.
    static std::map<std::string, std::string> portStates()
    {
        std::map<std::string, std::string> states;
        const GuestRun r = s_guest->run("port-state");
        std::string serial;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("== ")) {
                serial = line.substr(3, line.find(':') == std::string::npos ? std::string::npos : line.find(':') - 3);
                states[serial] = line + "\n";
            } else if (!serial.empty()) {
                states[serial] += line + "\n";
            }
        }
        return states;
    }

    // Runs `body` (programs in the guest) and checks what it left behind: OTHER1 untouched while it
    // ran, and every converter still attached as it was found.
    static void checkAround(const std::string& what, const std::function<void()>& body, bool machineReplaced = false)
    {
        const auto before = portStates();
        EXPECT_TRUE(before.count("OTHER1") && before.count("NQV4")) << "both converters attached";
        const std::size_t mark = s_guest->traceMark();
        body();
        std::vector<std::string> toOther;
        for (const std::string& line : s_guest->traceSince(mark))
            if (line.find("usb_serial_") != std::string::npos && line.find(" dev 1:") != std::string::npos)
                toOther.push_back(line);
        EXPECT_EQ(toOther, std::vector<std::string>{}) << what << " sent OTHER1 USB requests";
        const auto after = portStates();
        EXPECT_EQ(after.at("OTHER1"), before.at("OTHER1")) << what;
        if (!machineReplaced || after.at("NQV4").find("not attached") == std::string::npos) {
            EXPECT_EQ(after.at("NQV4"), before.at("NQV4")) << what;
        }
    }

    static GuestRun runChecked(const std::string& command, Duration timeout = 120s, bool machineReplaced = false)
    {
        GuestRun run;
        checkAround(
            command,
            [&] {
                run = s_guest->run(command, timeout);
                EXPECT_TRUE(run.finished) << command << ": no answer within the time";
            },
            machineReplaced);
        return run;
    }

    static std::string firmwareAt(const PtyPeer& peer)
    {
        const auto& f = peer.machine().firmware();
        return std::string(f.begin(), f.end());
    }

    static inline SteadyClock s_clock{1.0};
    static inline std::unique_ptr<PtyPeer> s_peer;
    static inline std::unique_ptr<Guest> s_guest;
    static inline std::atomic<Guest*> s_guestForPeers{nullptr};
    static inline bool s_ready = false;
};

std::vector<std::map<std::string, std::string>> jsonLines(const std::string& text)
{
    std::vector<std::map<std::string, std::string>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (const auto o = jsonObject(line))
            out.push_back(*o);
    return out;
}

TEST_F(KernelLeg, TheListShowsBothConvertersAndOpensOnlyTheMachine)
{
    const GuestRun text = runChecked("nqv-upload --driver=tty --list");
    EXPECT_EQ(text.status, 0);
    for (const char* says : {"serial:      \"NQV4\"", "serial:      \"OTHER1\"",
                             "chip:        FT232B (bcdDevice 0400), reset at 1,600,000 baud (+2.4 %), loader at "
                             "38,400 baud",
                             "state:       free (it opens)", "state:       free (not opened: not the machine)"})
        EXPECT_NE(text.output.find(says), std::string::npos) << text.output << "\nlacks: " << says;

    const GuestRun json = runChecked("nqv-upload --driver=tty --list --json");
    EXPECT_EQ(json.status, 0);
    const auto rows = jsonLines(json.output);
    ASSERT_EQ(rows.size(), 2u) << json.output;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("serial"));
        const bool machine = row.at("serial") == "NQV4";
        EXPECT_EQ(row.at("machine"), machine ? "true" : "false");
        EXPECT_EQ(row.at("opens"), machine ? "true" : "null");
        EXPECT_EQ(row.at("chip"), "FT232B");
        EXPECT_EQ(row.at("resetBaud"), "1600000");
    }
}

TEST_F(KernelLeg, AProgramThatHoldsThePortIsNamedAndNotSharedWith)
{
    // A reader without a lock or an exclusive claim, as `cat` or a script would be.
    const GuestRun holder = s_guest->run("sleep 120 <$(port-of NQV4) >/dev/null 2>&1 & echo $!");
    ASSERT_EQ(holder.status, 0);
    const std::string pid = holder.output.substr(0, holder.output.find('\n'));
    const std::string named = "in use by PID " + pid + " (sleep)";

    const GuestRun list = runChecked("nqv-upload --driver=tty --list");
    EXPECT_NE(list.output.find("state:       " + named), std::string::npos) << list.output;
    const GuestRun update = runChecked("nqv-upload --driver=tty --wait 3 /tmp/fw.hex");
    EXPECT_NE(update.status, 0);
    EXPECT_NE(update.output.find(named), std::string::npos) << update.output;
    EXPECT_EQ(s_peer->firstByteAt(), Duration::max()) << "the machine heard from the program";

    s_guest->run("kill " + pid);
}

TEST_F(KernelLeg, AWholeUpdateReachesTheMachineByteExact)
{
    // --trace into a file: its hex dump is long for the guest's serial port.
    const GuestRun run = runChecked("nqv-upload --driver=tty --trace --wait 30 /tmp/fw.hex >/tmp/out 2>&1; s=$?; "
                                    "grep -E 'open |line ' /tmp/out | head -20; tail -3 /tmp/out; exit $s");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("open NQV4, chip FT232B"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("line 1562500 baud 8N1; the FT232B makes 1,600,000 baud (+2.4 %)"), std::string::npos)
        << run.output;
    EXPECT_EQ(firmwareAt(*s_peer), kFirmware);
    EXPECT_EQ(s_peer->machine().phase(), sim::MachinePhase::Done);
    replugMachine();
}

TEST_F(KernelLeg, AnUnplugInStep2EndsAtOnceAndTouchesNothingElse)
{
    sim::MachineOptions pulled;
    pulled.unplugAtStep2Byte = 600;
    replugMachine(pulled);
    s_peer->setOnPulledOut([] { s_guest->unplugMachine(); });
    const GuestRun run = runChecked("nqv-upload --driver=tty --wait 30 /tmp/fw.hex", 120s, true);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("The connection to the machine was lost"), std::string::npos) << run.output;
    // Nothing was sent to the converter once it had gone.
    const GuestRun log = s_guest->run("dmesg | grep -c 'error from flowcontrol urb'");
    EXPECT_EQ(log.output, "0\n");
    replugMachine({}, true);
}

TEST_F(KernelLeg, AForcedExitGivesThePortBackAsItWasFound)
{
    // SIGTERM in the middle of step 1 ends the program at once, from its signal handler. (A job the
    // guest's shell starts in the background ignores SIGINT; once ended, the program stays a zombie
    // of the guest's init, so it is gone when it no longer runs or sleeps.)
    checkAround("a forced exit", [] {
        ASSERT_EQ(
            s_guest->run("nqv-upload --driver=tty --wait 30 /tmp/fw.hex >/tmp/out 2>&1 & echo $! >/tmp/pid").status, 0);
        const GuestRun inStep1 =
            s_guest->run("for i in $(seq 600); do grep -q 'step 1:' /tmp/out && exit 0; sleep 0.1; done; exit 1", 90s);
        EXPECT_EQ(inStep1.status, 0) << "step 1 never began";
        const GuestRun gone =
            s_guest->run("p=$(cat /tmp/pid); kill -TERM $p; for i in $(seq 100); do "
                         "grep -qs '^State:[[:space:]]*[RSD]' /proc/$p/status || { cat /tmp/out; exit 0; }; "
                         "sleep 0.1; done; exit 1",
                         30s);
        EXPECT_EQ(gone.status, 0) << "still running after SIGTERM: " << gone.output;
        EXPECT_EQ(gone.output.find("Update finished"), std::string::npos) << gone.output;
    });
    EXPECT_FALSE(s_peer->finished());
    replugMachine();
}

TEST_F(KernelLeg, TheStationUpdatesAgainAfterAReplugAtTheSamePort)
{
    PtyPeer* first = s_peer.get();
    std::unique_ptr<PtyPeer> firstKept;
    // Once the first machine is done, it is pulled out and another one put in at the same port.
    std::thread replugger([&] {
        const Duration until = s_clock.now() + 180s;
        while (!first->finished() && s_clock.now() < until)
            s_clock.sleepFor(100ms);
        s_clock.sleepFor(500ms);
        auto next = makePeer({});
        s_guest->unplugMachine();
        s_guest->plugMachine(next->slavePath());
        firstKept = std::move(s_peer);
        s_peer = std::move(next);
    });
    const GuestRun run = runChecked("nqv-upload --driver=tty --station --count 2 /tmp/fw.hex", 300s, true);
    replugger.join();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(firmwareAt(*firstKept), kFirmware);
    EXPECT_EQ(firmwareAt(*s_peer), kFirmware);
}

} // namespace
} // namespace nqv::test
