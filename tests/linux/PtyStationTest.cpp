// A station over pseudo-terminals: three converters in a sysfs tree, a simulated machine on each
// pty at the real line rates, each update with a tty backend of its own.
#include "station/Station.h"
#include "link/PlaceBackend.h"
#include "link/linux/FtdiSioBackend.h"
#include "tests/linux/FakeSysfs.h"
#include "tests/linux/PtyPeer.h"
#include "tests/support/HexFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// Declared so the holder can be spawned with this process's own environment, which posix_spawnp
// takes as an explicit argument.
extern char** environ;

namespace nqv {
namespace {

// The station's places as the console program makes them for the tty driver.
class TtyPlaces final : public PlaceSource {
public:
    // m_lister is built from m_config in the initialiser list, so m_config must stay declared
    // before m_lister; the report sink is only kept here and handed to each backend made later.
    TtyPlaces(Clock& clock, FtdiSioConfig config, FtdiSioBackend::ProblemSink report = {})
        : m_clock(clock), m_config(std::move(config)), m_lister(clock, m_config), m_report(std::move(report))
    {}
    // Listing and lookup share the one m_lister backend, while each update gets a backend of its
    // own from backendFor.
    FtStatus listPlaces(std::vector<DevicePlace>& places) override { return m_lister.listPlaces(places); }
    FtStatus findPlace(const std::string& place, DevicePlace& found) override
    {
        return m_lister.findPlace(place, found);
    }
    // A new FtdiSioBackend is made for every call, so station updates running side by side never
    // share tty state; each one reports to the same sink.
    std::unique_ptr<DeviceBackend> backendFor(const std::string& place) override
    {
        auto tty = std::make_unique<FtdiSioBackend>(m_clock, m_config);
        tty->setProblemSink(m_report);
        return std::make_unique<PlaceBackend>(std::move(tty), place);
    }

private:
    // Held by reference, so the clock must outlive this object.
    Clock& m_clock;
    FtdiSioConfig m_config;
    FtdiSioBackend m_lister;
    FtdiSioBackend::ProblemSink m_report;
};

TEST(PtyStation, ThreeMachinesOnThreePtysAreEachUpdatedOnce)
{
    SteadyClock clock;
    test::FakeSysfs sys;
    std::vector<std::uint8_t> support(300, 0x41);
    UpdateInputs inputs;
    const auto fw = (sys.root() / "fw.hex").string();
    std::ofstream(fw, std::ios::binary) << test::intelHex(256);
    // Fills inputs from the hex file and the support bytes; the test goes no further unless the
    // check reports no problem.
    ASSERT_FALSE(checkUpdateInputs(fw, "", support, inputs));

    std::vector<std::unique_ptr<test::PtyPeer>> peers;
    sim::MachineOptions options;
    // The simulated machines are told the size of the support image as checked, not the size of
    // the raw vector.
    options.supportImageSize = inputs.support.size();
    for (int i = 0; i < 3; ++i) {
        const std::string tty = "ttyUSB" + std::to_string(i);
        peers.push_back(std::make_unique<test::PtyPeer>(clock, options));
        // Each pty gets a USB tty entry in the fake sysfs, and its device node is linked to that
        // pty's slave, so discovery reaches the simulated machine.
        sys.addUsbTty(tty, "0403", "NQV4\n");
        sys.linkNode(tty, peers.back()->slavePath());
    }
    // udev's name for the second socket.
    std::filesystem::create_directories(sys.devRoot() / "serial" / "by-path");
    // The link is relative and lands on ttyUSB1, so the station should name that converter by this
    // path rather than by its tty node.
    std::filesystem::create_symlink("../../ttyUSB1",
                                    sys.devRoot() / "serial" / "by-path" / "pci-0000:00:14.0-usb-0:2:1.0-port0");

    TtyPlaces places(clock, {sys.sysRoot(), sys.devRoot(), std::nullopt, {}});
    station::StationConfig config;
    config.fields.HexFileName = fw;
    config.inputs = inputs;
    config.builtInSupport = support;
    // The station stops after three updates; run returns 0 only when all of them have ended.
    config.count = 3;
    station::Station station(places, clock, config, {});
    EXPECT_EQ(station.run(), 0);
    // The peers are stopped only after run returns, so no machine goes away during an update.
    for (auto& p : peers)
        p->stop();

    // A map keyed by place merges repeats, so a size of three proves three different places were
    // updated.
    std::map<std::string, std::string> results;
    for (const auto& r : station.results())
        results[r.place] = resultName(r.result);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results.count((sys.devRoot() / "serial" / "by-path" / "pci-0000:00:14.0-usb-0:2:1.0-port0").string()),
              1u);
    for (const auto& [place, result] : results)
        EXPECT_EQ(result, "ok") << place;
    const std::string sent = test::intelHex(256);
    for (auto& p : peers)
        EXPECT_EQ(std::string(p->machine().firmware().begin(), p->machine().firmware().end()), sent);
}

// A program that holds the machine's port without a lock: the station says who, leaves the port
// alone and tries again every second, and updates the machine once the port is free.
TEST(PtyStation, APortHeldByAnotherProgramIsTriedAgainUntilItIsFree)
{
    SteadyClock clock;
    test::FakeSysfs sys;
    std::vector<std::uint8_t> support(300, 0x41);
    UpdateInputs inputs;
    const auto fw = (sys.root() / "fw.hex").string();
    std::ofstream(fw, std::ios::binary) << test::intelHex(256);
    ASSERT_FALSE(checkUpdateInputs(fw, "", support, inputs));
    sim::MachineOptions options;
    options.supportImageSize = inputs.support.size();
    test::PtyPeer peer(clock, options);
    sys.addUsbTty("ttyUSB0", "0403", "NQV4\n");
    sys.linkNode("ttyUSB0", peer.slavePath());
    // The pseudo-terminal stands for a port with hardware behind it, as a converter's has.
    sys.addPlatformTty(std::filesystem::path(peer.slavePath()).filename().string());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The holder gets the pty slave as its standard input, opened with O_NOCTTY so it does not
    // become the holder's controlling terminal; it keeps the port open without taking a lock.
    posix_spawn_file_actions_addopen(&actions, 0, peer.slavePath().c_str(), O_RDONLY | O_NOCTTY, 0);
    pid_t holder = 0;
    char sleepName[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&holder, "sleep", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    std::mutex mutex;
    std::vector<std::string> told;
    // Reports can come from station threads while the freeing thread polls them, so both sides go
    // through the mutex.
    TtyPlaces places(clock, {sys.sysRoot(), sys.devRoot(), std::nullopt, {}}, [&](const std::string& text) {
        const std::lock_guard<std::mutex> lock(mutex);
        told.push_back(text);
    });
    // Returns a copy taken under the lock, so callers read it without holding the mutex.
    const auto toldSoFar = [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        return told;
    };
    // Once the station has said who holds the port, that program goes.
    std::thread freeing([&] {
        // The first report frees the port; the 60 s bound ends the wait if no report ever comes.
        const Duration until = clock.now() + 60s;
        while (toldSoFar().empty() && clock.now() < until)
            clock.sleepFor(50ms);
        kill(holder, SIGKILL);
        // Reaping the killed holder closes its descriptor on the pty, which is what lets the
        // station's next try succeed.
        waitpid(holder, nullptr, 0);
    });
    station::StationConfig config;
    config.fields.HexFileName = fw;
    config.inputs = inputs;
    config.builtInSupport = support;
    config.count = 1;
    station::Station station(places, clock, config, {});
    EXPECT_EQ(station.run(), 0);
    freeing.join();
    peer.stop();

    const auto said = toldSoFar();
    ASSERT_FALSE(said.empty());
    // The first report must name the holder by its PID and command name.
    EXPECT_NE(said[0].find("is in use by PID " + std::to_string(holder) + " (sleep)"), std::string::npos) << said[0];
    ASSERT_EQ(station.results().size(), 1u);
    EXPECT_EQ(std::string(resultName(station.results()[0].result)), "ok");
    const std::string sent = test::intelHex(256);
    EXPECT_EQ(std::string(peer.machine().firmware().begin(), peer.machine().firmware().end()), sent);
}

} // namespace
} // namespace nqv
