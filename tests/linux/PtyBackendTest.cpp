// The backend against the kernel's real tty code: a pseudo-terminal's slave stands in for
// /dev/ttyUSB0, found through a sysfs tree in a temporary folder; the test sits on the master side.
#include "link/DeviceInterface.h"
#include "link/linux/FtdiSioBackend.h"
#include "link/linux/SerialLine.h"
#include "tests/linux/FakeSysfs.h"
#include "tests/linux/Pty.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

extern char** environ;

namespace nqv {
namespace {

using test::FakeSysfs;
using test::PtyPair;

class PtyBackend : public ::testing::Test {
protected:
    PtyBackend()
    {
        sys.addUsbTty("ttyUSB0", "0403", "NQV4\n");
        sys.linkNode("ttyUSB0", pty.slavePath());
    }

    FtdiSioConfig config() const { return {sys.sysRoot(), sys.devRoot(), std::nullopt}; }

    DeviceHandle openMachine()
    {
        DeviceHandle h = 0;
        EXPECT_EQ(backend.openBySerialNumber("NQV4", h), FT_OK) << backend.lastOpenProblem();
        return h;
    }

    // The pty hands bytes over through the kernel's flip buffers, a moment after they were written.
    bool waitForQueue(DeviceHandle h, std::uint32_t n, Duration timeout = 1s)
    {
        const Duration deadline = clock.now() + timeout;
        for (;;) {
            std::uint32_t count = 0;
            if (backend.getQueueStatus(h, count) == FT_OK && count == n)
                return true;
            if (clock.now() > deadline)
                return false;
            clock.sleepFor(1ms);
        }
    }

    SteadyClock clock;
    FakeSysfs sys;
    PtyPair pty;
    FtdiSioBackend backend{clock, config()};
};

// Echoes everything the program writes, as the loader does, from a thread of its own. Like the
// converter, it holds only a few hundred bytes: what the program does not take in, stops the line.
class EchoPeer {
public:
    explicit EchoPeer(int master) : m_master(master), m_thread([this] { run(); }) {}
    ~EchoPeer()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run()
    {
        std::vector<char> pending;
        while (!m_stop) {
            char buf[4096];
            ssize_t r;
            while (pending.size() < kHeld && (r = ::read(m_master, buf, kHeld - pending.size())) > 0)
                pending.insert(pending.end(), buf, buf + r);
            while (!pending.empty() && (r = ::write(m_master, pending.data(), pending.size())) > 0)
                pending.erase(pending.begin(), pending.begin() + r);
            pollfd p{m_master, short((pending.size() < kHeld ? POLLIN : 0) | (pending.empty() ? 0 : POLLOUT)), 0};
            poll(&p, 1, 20);
        }
    }

    static constexpr std::size_t kHeld = 512;
    int m_master;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::string allByteValues()
{
    std::string s;
    for (int i = 0; i < 256; ++i)
        s.push_back(char(i));
    return s;
}

TEST_F(PtyBackend, CountsFtdiConvertersAndReadsTheirSerials)
{
    sys.addUsbTty("ttyUSB1", "0403", std::nullopt);
    sys.addUsbTty("ttyUSB2", "067b", "NQV4\n");
    sys.addUsbTty("ttyUSB3", "0403", "NQV4X\n");
    sys.addPlatformTty("ttyS0");

    std::uint32_t count = 0;
    ASSERT_EQ(backend.countDevices(count), FT_OK);
    ASSERT_EQ(count, 3u);
    std::string serial;
    EXPECT_EQ(backend.serialNumberByIndex(0, serial), FT_OK);
    EXPECT_EQ(serial, "NQV4");
    EXPECT_NE(backend.serialNumberByIndex(1, serial), FT_OK) << "a converter without serial number";
    EXPECT_EQ(backend.serialNumberByIndex(2, serial), FT_OK);
    EXPECT_EQ(serial, "NQV4X");
    EXPECT_NE(backend.serialNumberByIndex(3, serial), FT_OK);

    DeviceHandle h = 0;
    EXPECT_NE(backend.openBySerialNumber("", h), FT_OK) << "the converter without serial number";
    EXPECT_NE(backend.openBySerialNumber("nqv4", h), FT_OK);
    EXPECT_NE(backend.openBySerialNumber("NQV", h), FT_OK);
    EXPECT_EQ(h, 0u);
    h = openMachine();
    EXPECT_EQ(backend.portPath(h), (sys.devRoot() / "ttyUSB0").string());
    EXPECT_EQ(backend.close(h), FT_OK);
}

TEST_F(PtyBackend, CountFollowsPluggingWithoutRestart)
{
    std::uint32_t count = 0;
    backend.countDevices(count);
    EXPECT_EQ(count, 1u);
    sys.removeTty("ttyUSB0");
    backend.countDevices(count);
    EXPECT_EQ(count, 0u);
    sys.addUsbTty("ttyUSB0", "0403", "NQV4\n");
    backend.countDevices(count);
    EXPECT_EQ(count, 1u);
}

// A place is looked at alone, and what is found there is what a listing of every place says of it.
void expectFindAgreesWithTheListing(FtdiSioBackend& backend, const std::vector<std::string>& absent)
{
    std::vector<DevicePlace> listed;
    ASSERT_EQ(backend.listPlaces(listed), FT_OK);
    for (DevicePlace p : listed) {
        SCOPED_TRACE(p.place);
        DevicePlace found;
        ASSERT_EQ(backend.findPlace(p.place, found), FT_OK);
        p.label.clear(); // made from a listing of udev's names, which one place does not read
        EXPECT_EQ(found, p);
    }
    for (const std::string& place : absent) {
        DevicePlace found;
        EXPECT_EQ(backend.findPlace(place, found), FT_DEVICE_NOT_FOUND) << place;
    }
}

TEST_F(PtyBackend, APlaceIsFoundAsTheListingNamesIt)
{
    sys.addUsbTty("ttyUSB1", "0403", std::nullopt);
    sys.addUsbTty("ttyUSB2", "067b", "NQV4\n"); // no FTDI converter: no place
    sys.addUsbTty("ttyUSB3", "0403", "NQV4\n");
    sys.linkNode("ttyUSB3", pty.slavePath());
    std::vector<DevicePlace> before;
    ASSERT_EQ(backend.listPlaces(before), FT_OK);
    ASSERT_EQ(before.size(), 3u);
    const std::string usb2 = std::filesystem::canonical(sys.sysRoot() / "devices" / "pci0000:00" / "usb1" / "1-3");
    {
        SCOPED_TRACE("as plugged in");
        expectFindAgreesWithTheListing(backend, {usb2, "", "/no/such/place"});
    }
    sys.renameTty("ttyUSB3", "ttyUSB7");
    sys.linkNode("ttyUSB7", pty.slavePath());
    {
        SCOPED_TRACE("the converter of ttyUSB3 back in its socket as ttyUSB7");
        expectFindAgreesWithTheListing(backend, {usb2});
    }
    sys.removeTty("ttyUSB0");
    {
        SCOPED_TRACE("ttyUSB0 unplugged");
        expectFindAgreesWithTheListing(backend, {before[0].place});
    }
    DeviceHandle h = 0;
    EXPECT_EQ(backend.openByPlace(before[0].place, h), FT_DEVICE_NOT_FOUND);
    ASSERT_EQ(backend.openByPlace(before[2].place, h), FT_OK);
    EXPECT_EQ(backend.portPath(h), (sys.devRoot() / "ttyUSB7").string());
    EXPECT_EQ(backend.close(h), FT_OK);
}

TEST_F(PtyBackend, APortPlaceIsFoundWhileItsPathLeadsSomewhere)
{
    PtyPair other, later;
    const auto byId = sys.devRoot() / "by-id-later";
    FtdiSioConfig places = config();
    places.places = {sys.devRoot() / "ttyUSB0", byId, other.slavePath()};
    FtdiSioBackend station(clock, places);
    {
        SCOPED_TRACE("before the link is made");
        expectFindAgreesWithTheListing(station, {byId.string(), (sys.devRoot() / "ttyUSB9").string()});
    }
    std::filesystem::create_symlink(later.slavePath(), byId);
    {
        SCOPED_TRACE("once it leads to a port");
        expectFindAgreesWithTheListing(station, {(sys.devRoot() / "ttyUSB9").string()});
        DevicePlace found;
        EXPECT_EQ(station.findPlace(byId.string(), found), FT_OK);
    }
}

TEST_F(PtyBackend, OpensRawEightNoneOne)
{
    const DeviceHandle h = openMachine();
    const auto line = readLineFormat(pty.master());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->wordLength, 8);
    EXPECT_EQ(line->stopBits, 0);
    EXPECT_EQ(line->parity, 0);

    // Every byte value passes unchanged both ways: no CR/LF translation, no XON/XOFF, no signal
    // characters, no echo.
    const std::string bytes = allByteValues();
    backend.setTimeouts(h, 1000, 0);
    std::uint32_t written = 0;
    ASSERT_EQ(backend.write(h, reinterpret_cast<const std::uint8_t*>(bytes.data()), 256, written), FT_OK);
    EXPECT_EQ(written, 256u);
    EXPECT_EQ(pty.receive(257, clock, 200ms), bytes);

    pty.send(bytes);
    std::string got(256, '\0');
    std::uint32_t n = 0;
    ASSERT_EQ(backend.read(h, reinterpret_cast<std::uint8_t*>(got.data()), 256, n), FT_OK);
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(got, bytes);
}

TEST_F(PtyBackend, RatesAreSetAndReadBackOnTheFarSide)
{
    const DeviceHandle h = openMachine();
    for (std::uint32_t rate : {1562500u, 38400u, 9600u, 1562500u}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(backend.setBaudRate(h, rate), FT_OK);
        const auto line = readLineFormat(pty.master());
        ASSERT_TRUE(line);
        EXPECT_EQ(line->baud, rate);
    }
    EXPECT_EQ(backend.setBaudRate(h, 0), FT_INVALID_BAUD_RATE);
    EXPECT_EQ(readLineFormat(pty.master())->baud, 1562500u) << "a refused rate changes nothing";
}

TEST_F(PtyBackend, DataFormats)
{
    // A pty always reports 8 bits without parity, whatever was asked (the other formats are in the
    // termios2 tables); its stop bits are real.
    const DeviceHandle h = openMachine();
    ASSERT_EQ(backend.setDataCharacteristics(h, 8, 2, 0), FT_OK);
    EXPECT_EQ(*readLineFormat(pty.master()), (LineFormat{38400, 8, 2, 0}));
    EXPECT_EQ(backend.setDataCharacteristics(h, 7, 2, 3), FT_OK);
    EXPECT_EQ(backend.setDataCharacteristics(h, 9, 0, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(backend.setDataCharacteristics(h, 8, 1, 0), FT_INVALID_PARAMETER);
    ASSERT_EQ(backend.setDataCharacteristics(h, 8, 0, 0), FT_OK);
    EXPECT_EQ(*readLineFormat(pty.master()), (LineFormat{38400, 8, 0, 0}));
}

TEST_F(PtyBackend, ShortReadTimesOutAndKeepsTheRestOfTheBuffer)
{
    DeviceInterface device(backend);
    ASSERT_EQ(device.openBySerialNumber("NQV4"), FT_OK);
    std::fill(device.RxBuffer.begin(), device.RxBuffer.begin() + 8, std::uint8_t('x'));
    device.setTimeouts(300, 0);
    pty.send("abc");

    const Duration start = clock.now();
    std::uint32_t got = 0;
    EXPECT_EQ(device.read(6, got), FT_OK);
    const Duration took = clock.now() - start;
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::string(device.RxBuffer.begin(), device.RxBuffer.begin() + 8), "abcxxxxx");
    // Never before the time-out; after it, within a bound a loaded machine meets.
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 3s);
}

TEST_F(PtyBackend, ReadReturnsAsSoonAsAllBytesHaveCome)
{
    const DeviceHandle h = openMachine();
    backend.setTimeouts(h, 20000, 0);
    // Taken before the thread starts: the last bytes are sent at least 200 ms after it.
    const Duration start = clock.now();
    std::thread late([&] {
        clock.sleepFor(100ms);
        pty.send("12");
        clock.sleepFor(100ms);
        pty.send("34");
    });
    std::uint8_t buf[4] = {};
    std::uint32_t got = 0;
    EXPECT_EQ(backend.read(h, buf, 4, got), FT_OK);
    const Duration took = clock.now() - start;
    late.join();
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, buf + 4), "1234");
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 10s) << "ended by the bytes, not by the 20 s time-out";
}

TEST_F(PtyBackend, ReadTimeoutZeroTakesWhatIsThere)
{
    const DeviceHandle h = openMachine();
    backend.setTimeouts(h, 0, 0);
    std::uint8_t buf[10] = {};
    std::uint32_t got = 99;
    const Duration start = clock.now();
    EXPECT_EQ(backend.read(h, buf, 10, got), FT_OK);
    EXPECT_EQ(got, 0u);
    pty.send("xy");
    ASSERT_TRUE(waitForQueue(h, 2));
    EXPECT_EQ(backend.read(h, buf, 10, got), FT_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_LT(clock.now() - start, 3s) << "a read with time-out 0 must not wait";
}

TEST_F(PtyBackend, QueueStatusCountsWaitingBytes)
{
    const DeviceHandle h = openMachine();
    ASSERT_TRUE(waitForQueue(h, 0));
    pty.send("hello");
    ASSERT_TRUE(waitForQueue(h, 5));
    std::uint8_t buf[2];
    std::uint32_t got = 0;
    backend.read(h, buf, 2, got);
    EXPECT_TRUE(waitForQueue(h, 3));
}

TEST_F(PtyBackend, LongWriteKeepsTheEchoThatComesMeanwhile)
{
    // Far more than the kernel buffers hold on both sides: a backend that does not take in the echo
    // while writing stalls here, where a real converter would lose bytes instead.
    const DeviceHandle h = openMachine();
    std::vector<std::uint8_t> data(kBufferSize);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7 + i / 251);
    std::vector<std::uint8_t> echo(data.size());
    EchoPeer peer(pty.master());
    backend.setTimeouts(h, 2000, 0);
    std::uint32_t written = 0;
    const Duration start = clock.now();
    ASSERT_EQ(backend.write(h, data.data(), std::uint32_t(data.size()), written), FT_OK);
    EXPECT_EQ(written, data.size());
    EXPECT_LT(clock.now() - start, 2s);
    std::uint32_t got = 0;
    ASSERT_EQ(backend.read(h, echo.data(), std::uint32_t(echo.size()), got), FT_OK);
    EXPECT_EQ(got, data.size());
    EXPECT_TRUE(echo == data);
}

TEST_F(PtyBackend, ResetDropsWhatWaits)
{
    const DeviceHandle h = openMachine();
    std::vector<std::uint8_t> data(kBufferSize, 0x55);
    {
        // Part of the echo is taken in during the write, part waits in the kernel.
        EchoPeer peer(pty.master());
        std::uint32_t written = 0;
        ASSERT_EQ(backend.write(h, data.data(), std::uint32_t(data.size()), written), FT_OK);
    }
    std::uint32_t count = 0;
    EXPECT_EQ(backend.getQueueStatus(h, count), FT_OK);
    EXPECT_GT(count, 4096u) << "more than the kernel's receive buffer alone holds";
    EXPECT_EQ(backend.resetDevice(h), FT_OK);
    EXPECT_EQ(backend.getQueueStatus(h, count), FT_OK);
    EXPECT_EQ(count, 0u);
    std::uint8_t b;
    std::uint32_t got = 1;
    backend.setTimeouts(h, 0, 0);
    EXPECT_EQ(backend.read(h, &b, 1, got), FT_OK);
    EXPECT_EQ(got, 0u);
}

TEST_F(PtyBackend, VanishedDeviceFailsTheStatusQuery)
{
    struct Case {
        const char* what;
        std::function<void(PtyPair&, FakeSysfs&)> vanish;
    };
    const Case cases[] = {
        {"far end closed", [](PtyPair& p, FakeSysfs&) { p.closeMaster(); }},
        {"device node gone", [](PtyPair&, FakeSysfs& s) { s.unlinkNode("ttyUSB0"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair local;
        sys.linkNode("ttyUSB0", local.slavePath());
        const DeviceHandle h = openMachine();
        std::uint32_t count = 0;
        ASSERT_EQ(backend.getQueueStatus(h, count), FT_OK);
        c.vanish(local, sys);
        EXPECT_EQ(backend.getQueueStatus(h, count), FT_IO_ERROR);
        std::uint8_t b = 0;
        std::uint32_t n = 0;
        EXPECT_NE(backend.read(h, &b, 1, n), FT_OK);
        EXPECT_NE(backend.write(h, &b, 1, n), FT_OK);
        EXPECT_EQ(backend.close(h), FT_OK);
    }
}

TEST_F(PtyBackend, WriteFailsWhenTheFarEndGoesAway)
{
    const DeviceHandle h = openMachine();
    std::vector<std::uint8_t> data(kBufferSize, 0x41);
    backend.setTimeouts(h, 0, 0);
    std::thread pull([&] {
        clock.sleepFor(200ms);
        pty.closeMaster();
    });
    std::uint32_t written = 0;
    const Duration start = clock.now();
    EXPECT_EQ(backend.write(h, data.data(), std::uint32_t(data.size()), written), FT_IO_ERROR);
    pull.join();
    EXPECT_LT(written, data.size());
    EXPECT_LT(clock.now() - start, 2s) << "the write must notice the hang-up, not wait out its stall limit";
}

TEST_F(PtyBackend, BoundedWriteTimeout)
{
    // Nobody reads the far end: the write stops at its time-out with what the kernel took.
    const DeviceHandle h = openMachine();
    std::vector<std::uint8_t> data(kBufferSize, 0x41);
    backend.setTimeouts(h, 0, 300);
    std::uint32_t written = 0;
    const Duration start = clock.now();
    EXPECT_EQ(backend.write(h, data.data(), std::uint32_t(data.size()), written), FT_OK);
    const Duration took = clock.now() - start;
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, data.size());
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 3s);
}

TEST_F(PtyBackend, PortHeldByAnotherProgramIsExplainedOnce)
{
    std::vector<std::string> told;
    FtdiSioBackend other(clock, config());
    other.setProblemSink([&](const std::string& text) { told.push_back(text); });
    const DeviceHandle h = openMachine();

    DeviceHandle h2 = 0;
    for (int tick = 0; tick < 4; ++tick)
        EXPECT_EQ(other.openBySerialNumber("NQV4", h2), FT_DEVICE_NOT_OPENED);
    EXPECT_NE(other.lastOpenProblem().find("is in use by another program"), std::string::npos)
        << other.lastOpenProblem();
    // Not on the first failure (it may be passing), then once.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], other.lastOpenProblem());

    backend.close(h);
    EXPECT_EQ(other.openBySerialNumber("NQV4", h2), FT_OK);
    EXPECT_EQ(other.lastOpenProblem(), "");
}

// A program that holds the port without a lock (a reader on its standard input) would share the
// line: the open is refused before it touches the port, naming that program.
TEST_F(PtyBackend, PortHeldOpenWithoutALockIsRefusedNamingItsHolder)
{
    // sysfs says the tty has hardware behind it, as a converter's has.
    sys.addPlatformTty(std::filesystem::path(pty.slavePath()).filename().string());
    FtdiSioBackend fixed(clock, {sys.sysRoot(), sys.devRoot(), pty.slavePath()});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, pty.slavePath().c_str(), O_RDONLY | O_NOCTTY, 0);
    pid_t pid = 0;
    char sleepName[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "sleep", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    DeviceHandle h = 0;
    const FtStatus held = fixed.openBySerialNumber("NQV4", h);
    const std::string problem = fixed.lastOpenProblem();
    std::vector<DevicePlace> places;
    fixed.listPlaces(places);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    EXPECT_EQ(held, FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(problem,
              pty.slavePath() + " is in use by PID " + std::to_string(pid) +
                  " (sleep); close it and the machine will be found.");
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].holders, (std::vector<PortHolder>{{int(pid), "sleep"}}));
    // Once it has gone, the port opens.
    EXPECT_EQ(fixed.openBySerialNumber("NQV4", h), FT_OK) << fixed.lastOpenProblem();
}

TEST_F(PtyBackend, PermissionDeniedIsExplained)
{
    // The pty slave (mode 0620, group tty) cannot be opened for reading by another unprivileged
    // user; run without root, the test takes the permission from its own node instead.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failures = 0;
        if (geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(10);
        } else if (chmod(pty.slavePath().c_str(), 0) != 0) {
            _exit(10);
        }
        FtdiSioBackend user(clock, {sys.sysRoot(), sys.devRoot(), pty.slavePath()});
        std::vector<std::string> told;
        user.setProblemSink([&](const std::string& text) { told.push_back(text); });
        DeviceHandle h = 0;
        for (int tick = 0; tick < 3; ++tick)
            failures += user.openBySerialNumber("NQV4", h) == FT_DEVICE_NOT_OPENED;
        const std::string text = user.lastOpenProblem();
        const bool ok = failures == 3 && told.size() == 1 &&
            text.find("Permission denied on " + pty.slavePath()) == 0 &&
            text.find("usermod -aG dialout") != std::string::npos;
        _exit(ok ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PtyBackend, FixedPort)
{
    const auto path = sys.root() / "by-id-nqv";
    FtdiSioBackend fixed(clock, {sys.sysRoot(), sys.devRoot(), path});
    std::uint32_t count = 9;
    std::string serial;
    DeviceHandle h = 0;

    EXPECT_EQ(fixed.countDevices(count), FT_OK);
    EXPECT_EQ(count, 0u) << "not plugged in yet";
    EXPECT_EQ(fixed.openBySerialNumber("NQV4", h), FT_DEVICE_NOT_FOUND);

    std::filesystem::create_symlink(pty.slavePath(), path);
    EXPECT_EQ(fixed.countDevices(count), FT_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(fixed.serialNumberByIndex(0, serial), FT_OK);
    EXPECT_EQ(serial, "NQV4");
    ASSERT_EQ(fixed.openBySerialNumber("NQV4", h), FT_OK);
    EXPECT_EQ(fixed.setBaudRate(h, 1562500), FT_OK);
    EXPECT_EQ(readLineFormat(pty.master())->baud, 1562500u);
    EXPECT_EQ(fixed.close(h), FT_OK);

    std::filesystem::remove(path);
    EXPECT_EQ(fixed.countDevices(count), FT_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(PtyBackend, FixedPortThatIsNoSerialDevice)
{
    const auto path = sys.root() / "plain-file";
    std::ofstream(path) << "x";
    FtdiSioBackend fixed(clock, {sys.sysRoot(), sys.devRoot(), path});
    DeviceHandle h = 0;
    EXPECT_EQ(fixed.openBySerialNumber("NQV4", h), FT_DEVICE_NOT_OPENED);
    EXPECT_NE(fixed.lastOpenProblem().find("is not a serial device"), std::string::npos) << fixed.lastOpenProblem();
}

} // namespace
} // namespace nqv

namespace nqv {
namespace {

// The wait for bytes ends when they are there, not at its time-out; what it took from the tty in the
// meantime is still counted and read in order. A hang-up ends it too.
TEST_F(PtyBackend, WaitForBytesEndsWhenTheBytesAreThere)
{
    const DeviceHandle h = openMachine();
    ASSERT_EQ(backend.setBaudRate(h, 38400), FT_OK);
    pty.send("first ");
    std::thread later([this] {
        clock.sleepFor(50ms);
        pty.send("and then the rest");
    });
    const std::string all = "first and then the rest";
    const Duration start = clock.now();
    EXPECT_TRUE(backend.waitForBytes(h, std::uint32_t(all.size()), 30s));
    later.join();
    EXPECT_LT(clock.now() - start, 30s) << "ended by the bytes, not the time-out";
    std::uint32_t waiting = 0;
    ASSERT_EQ(backend.getQueueStatus(h, waiting), FT_OK);
    EXPECT_EQ(waiting, all.size());
    std::string got(all.size(), '\0');
    std::uint32_t n = 0;
    ASSERT_EQ(backend.read(h, reinterpret_cast<std::uint8_t*>(got.data()), std::uint32_t(got.size()), n), FT_OK);
    EXPECT_EQ(got, all);

    // Nothing more comes: the wait lasts its time-out and finds nothing.
    EXPECT_TRUE(backend.waitForBytes(h, 1, 20ms));
    ASSERT_EQ(backend.getQueueStatus(h, waiting), FT_OK);
    EXPECT_EQ(waiting, 0u);

    pty.closeMaster();
    const Duration unplugged = clock.now();
    backend.waitForBytes(h, 1, 30s);
    EXPECT_LT(clock.now() - unplugged, 30s) << "a hang-up ends the wait";
    EXPECT_NE(backend.getQueueStatus(h, waiting), FT_OK);
}

// A wait for bytes that do not come sleeps on the tty: a silent machine costs a wake-up a slice,
// not one for every byte time that passes, however many bytes are awaited and however many of them
// came already. Counted as the thread's voluntary context switches, which only its own sleeps make.
TEST_F(PtyBackend, WaitForBytesThatDoNotComeSleepsOnTheTty)
{
    const DeviceHandle h = openMachine();
    ASSERT_EQ(backend.setBaudRate(h, 38400), FT_OK);
    auto sleepsOf = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return u.ru_nvcsw;
    };
    struct Case {
        const char* what;
        std::string before; // sent before the wait
        std::uint32_t awaited;
    };
    const Case cases[] = {
        {"the verdict's two bytes", "", 2},
        {"the rest of an echo", "", 4096},
        {"the last bytes of an echo", "0123456789", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.before.empty()) {
            pty.send(c.before);
            ASSERT_TRUE(waitForQueue(h, std::uint32_t(c.before.size())));
        }
        const long before = sleepsOf();
        EXPECT_TRUE(backend.waitForBytes(h, c.awaited, 300ms));
        // 300 ms is over a thousand byte times at this rate; a handful of sleeps is what is right.
        EXPECT_LT(sleepsOf() - before, 20);
        std::string drop(c.before.size(), '\0');
        std::uint32_t n = 0;
        ASSERT_EQ(backend.read(h, reinterpret_cast<std::uint8_t*>(drop.data()), std::uint32_t(drop.size()), n), FT_OK);
    }
}

} // namespace
} // namespace nqv
