// A station over pseudo-terminals: three converters in a sysfs tree, a simulated machine on each
// pty at the real line rates, each update with a tty backend of its own.
#include "station/Station.h"
#include "link/PlaceBackend.h"
#include "link/linux/FtdiSioBackend.h"
#include "tests/linux/FakeSysfs.h"
#include "tests/linux/PtyPeer.h"
#include "tests/support/HexFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

namespace nqv {
namespace {

// The station's places as the console program makes them for the tty driver.
class TtyPlaces final : public PlaceSource {
public:
    TtyPlaces(Clock& clock, FtdiSioConfig config)
        : m_clock(clock), m_config(std::move(config)), m_lister(clock, m_config)
    {}
    FtStatus listPlaces(std::vector<DevicePlace>& places) override { return m_lister.listPlaces(places); }
    FtStatus findPlace(const std::string& place, DevicePlace& found) override
    {
        return m_lister.findPlace(place, found);
    }
    std::unique_ptr<DeviceBackend> backendFor(const std::string& place) override
    {
        return std::make_unique<PlaceBackend>(std::make_unique<FtdiSioBackend>(m_clock, m_config), place);
    }

private:
    Clock& m_clock;
    FtdiSioConfig m_config;
    FtdiSioBackend m_lister;
};

TEST(PtyStation, ThreeMachinesOnThreePtysAreEachUpdatedOnce)
{
    SteadyClock clock;
    test::FakeSysfs sys;
    std::vector<std::uint8_t> support(300, 0x41);
    UpdateInputs inputs;
    const auto fw = (sys.root() / "fw.hex").string();
    std::ofstream(fw, std::ios::binary) << test::intelHex(256);
    ASSERT_FALSE(checkUpdateInputs(fw, "", support, inputs));

    std::vector<std::unique_ptr<test::PtyPeer>> peers;
    sim::MachineOptions options;
    options.supportImageSize = inputs.support.size();
    for (int i = 0; i < 3; ++i) {
        const std::string tty = "ttyUSB" + std::to_string(i);
        peers.push_back(std::make_unique<test::PtyPeer>(clock, options));
        sys.addUsbTty(tty, "0403", "NQV4\n");
        sys.linkNode(tty, peers.back()->slavePath());
    }
    // udev's name for the second socket.
    std::filesystem::create_directories(sys.devRoot() / "serial" / "by-path");
    std::filesystem::create_symlink("../../ttyUSB1",
                                    sys.devRoot() / "serial" / "by-path" / "pci-0000:00:14.0-usb-0:2:1.0-port0");

    TtyPlaces places(clock, {sys.sysRoot(), sys.devRoot(), std::nullopt, {}});
    station::StationConfig config;
    config.fields.HexFileName = fw;
    config.inputs = inputs;
    config.builtInSupport = support;
    config.count = 3;
    station::Station station(places, clock, config, {});
    EXPECT_EQ(station.run(), 0);
    for (auto& p : peers)
        p->stop();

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

} // namespace
} // namespace nqv
