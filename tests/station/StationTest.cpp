// The station: several simulated machines updated at once, each in a thread of its own, on a clock
// sped up so that an update takes a fraction of a second. Outcomes only: which place ended how, what
// each machine received, what the log holds. (This program also runs under ThreadSanitizer.)
#include "events/JsonEvents.h"
#include "outputs/Sha256.h"
#include "station/Station.h"
#include "outputs/UpdateLog.h"
#include "link/DeviceInterface.h"
#include "link/LinkControl.h"
#include "link/PlaceBackend.h"
#include "sim/SimStation.h"
#include "tests/support/HexFile.h"
#include "tests/support/JsonLine.h"
#include "tests/support/RecordingDisplay.h"
#include "upload/SupportImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace nqv;
using namespace nqv::station;

namespace {

// Fast, and still slow enough that a thread scheduled late on a loaded machine does not make the
// simulated line time jump past the update's time-outs.
constexpr double kSpeed = 20;

class StationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = test::makeTempDir("nqv-station-");
        m_firmwareFile = (m_dir / "fw.hex").string();
        std::ofstream(m_firmwareFile, std::ios::binary) << test::intelHex(512);
        ASSERT_FALSE(checkUpdateInputs(m_firmwareFile, "", builtInSupportImage(), m_inputs));
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    StationConfig config(std::optional<int> count)
    {
        StationConfig c;
        c.fields.HexFileName = m_firmwareFile;
        c.inputs = m_inputs;
        c.builtInSupport = builtInSupportImage();
        c.count = count;
        return c;
    }
    // One happy machine at `place`, plugged in `attachAt` after the start (and pulled out at `detachAt`).
    sim::SimDeviceSpec machine(Duration attachAt, std::optional<Duration> detachAt = std::nullopt)
    {
        sim::SimDeviceSpec d;
        d.attachAt = attachAt;
        d.detachAt = detachAt;
        d.machine.supportImageSize = m_inputs.support.size();
        return d;
    }
    std::vector<std::uint8_t> firmwareBytes() const
    {
        std::ifstream in(m_firmwareFile, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static std::map<std::string, std::vector<StationEvent>> byPlace(const std::vector<StationEvent>& results)
    {
        std::map<std::string, std::vector<StationEvent>> out;
        for (const auto& r : results)
            out[r.place].push_back(r);
        return out;
    }

    SteadyClock m_clock{kSpeed};
    sim::SimStation m_places{m_clock};
    fs::path m_dir;
    std::string m_firmwareFile;
    UpdateInputs m_inputs;
};

TEST_F(StationTest, FourMixedMachinesEndWithTheirOwnResultsAndRecords)
{
    std::string error;
    ASSERT_TRUE(sim::applyStationScenario("station:ok,hw-reject,unplug-during-upload,ok", m_places,
                                          m_inputs.support.size(), error))
        << error;
    Station station(m_places, m_clock, config(4), {});
    const std::string logPath = (m_dir / "updates.jsonl").string();
    UpdateLog log;
    std::string why;
    LogInputs in{m_firmwareFile, std::int64_t(firmwareBytes().size()), sha256Hex(firmwareBytes()), "built-in",
                 sha256Hex(builtInSupportImage())};
    ASSERT_TRUE(log.open(logPath, in, why)) << why;
    std::vector<std::string> lines;
    station.addOutput([&](const StationEvent& e) {
        lines.push_back(eventJson(e));
        if (e.kind == EventKind::Result) {
            EXPECT_TRUE(log.write(e, why)) << why;
        }
    });

    EXPECT_EQ(station.run(), 1);

    const auto results = byPlace(station.results());
    struct Row {
        const char* place;
        const char* result;
        int status;
        const char* message;
    };
    const Row rows[] = {
        {"sim-1", "ok", 0, ""},
        {"sim-2", "failed", 1, "Wrong HW version"},
        {"sim-3", "failed", 1,
         "The connection to the machine was lost; the machine waits in its loader: to retry, start again with -b "
         "(boot mode 7)"},
        {"sim-4", "ok", 0, ""},
    };
    ASSERT_EQ(results.size(), 4u);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.place);
        ASSERT_EQ(results.at(r.place).size(), 1u);
        const StationEvent& e = results.at(r.place)[0];
        EXPECT_STREQ(resultName(e.result), r.result);
        EXPECT_EQ(e.exitStatus, r.status);
        EXPECT_EQ(e.message, r.message);
    }
    // The two good machines have the firmware, byte for byte; the rejected one none of it.
    EXPECT_EQ(m_places.bus("sim-1")->machine(0)->firmware(), firmwareBytes());
    EXPECT_EQ(m_places.bus("sim-4")->machine(0)->firmware(), firmwareBytes());
    EXPECT_TRUE(m_places.bus("sim-2")->machine(0)->firmware().empty());

    for (const auto& l : lines)
        EXPECT_TRUE(test::jsonObject(l)) << l;

    std::ifstream file(logPath);
    std::map<std::string, std::map<std::string, std::string>> records;
    for (std::string line; std::getline(file, line);) {
        auto fields = test::jsonObject(line);
        ASSERT_TRUE(fields) << line;
        records[(*fields)["place"]] = *fields;
    }
    ASSERT_EQ(records.size(), 4u);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.place);
        auto& rec = records.at(r.place);
        EXPECT_EQ(rec["result"], r.result);
        EXPECT_EQ(rec["exit_status"], std::to_string(r.status));
        EXPECT_EQ(rec["message"], r.message);
        EXPECT_EQ(rec["firmware_sha256"], sha256Hex(firmwareBytes()));
        EXPECT_EQ(rec["firmware_size"], std::to_string(firmwareBytes().size()));
        EXPECT_EQ(rec["support"], "built-in");
        EXPECT_EQ(rec["time"].back(), 'Z');
    }
    EXPECT_EQ(records.at("sim-1")["hw_version"], "3");
    // Told before the loader rejected it: the one failure where the version matters.
    EXPECT_EQ(records.at("sim-2")["hw_version"], "3");
}

// A machine pulled out in step 2 and put in at another place waits in its loader there and does not
// answer the reset: the station, which saw the update cut, says what to do.
TEST_F(StationTest, AResetThatFailsAfterAnUpdateWasCutInStep2GivesTheRetryAdvice)
{
    struct Row {
        bool cutBefore;
        std::string message;
    };
    const Row rows[] = {
        {true,
         "Unable to reset the machine; an update was cut short in a loader step at first: if this is that "
         "machine, it waits in its loader: to retry, start again with -b (boot mode 7)"},
        {false, "Unable to reset the machine"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cutBefore);
        sim::SimStation places{m_clock};
        sim::SimDeviceSpec first = machine(0s);
        if (row.cutBefore)
            first.machine.unplugAtStep2Byte = 200;
        places.addPlace("first").attach(first);
        sim::SimDeviceSpec inLoader = machine(40s);
        inLoader.machine.startInLoader = true;
        places.addPlace("second").attach(inLoader);
        Station station(places, m_clock, config(2), {});
        EXPECT_EQ(station.run(), 1);
        const auto results = byPlace(station.results());
        ASSERT_EQ(results.at("second").size(), 1u);
        EXPECT_EQ(results.at("second")[0].message, row.message);
    }
}

TEST_F(StationTest, AMachinePluggedInLateIsUpdatedWhenItAppears)
{
    m_places.addPlace("early").attach(machine(0s));
    m_places.addPlace("late").attach(machine(40s));
    Station station(m_places, m_clock, config(2), {});
    EXPECT_EQ(station.run(), 0);
    ASSERT_EQ(station.results().size(), 2u);
    EXPECT_EQ(station.results()[0].place, "early");
    EXPECT_EQ(station.results()[1].place, "late");
    EXPECT_STREQ(resultName(station.results()[1].result), "ok");
    EXPECT_EQ(m_places.bus("late")->machine(0)->firmware(), firmwareBytes());
}

TEST_F(StationTest, AMachineIsUpdatedAgainOnlyAfterItWasUnplugged)
{
    sim::SimBus& steady = m_places.addPlace("steady");
    steady.attach(machine(0s));
    sim::SimBus& replugged = m_places.addPlace("replugged");
    replugged.attach(machine(0s, 40s));
    replugged.attach(machine(45s));
    // Long after both updates could have run twice.
    Station station(m_places, m_clock, config(std::nullopt), [this] { return m_clock.now() > 90s; });

    EXPECT_EQ(station.run(), 0);
    const auto results = byPlace(station.results());
    EXPECT_EQ(results.at("steady").size(), 1u);
    EXPECT_EQ(results.at("replugged").size(), 2u);
    EXPECT_EQ(steady.openCount(0), 1);
    EXPECT_EQ(replugged.machine(1)->firmware(), firmwareBytes());
}

// A machine plugged in at the place of one just pulled out, before the station looked at the place
// while it was empty (it looks once a second), is a new machine: it is updated.
TEST_F(StationTest, AMachinePluggedInRightAfterAPullOutIsUpdated)
{
    struct Row {
        const char* what;
        Duration pulledOut;
        Duration pluggedIn;
    };
    const Row rows[] = {
        {"pulled out during step 1", 6s, 6300ms},
        {"pulled out after its update", 30200ms, 30600ms},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Half the others' speed: the replug's reset answers within a second of the line, which a
        // computer busy with a sanitizer's build beside it does not always keep at 20 times.
        SteadyClock clock(kSpeed / 2);
        sim::SimStation places(clock);
        sim::SimBus& bus = places.addPlace("socket");
        bus.attach(machine(0s, r.pulledOut));
        bus.attach(machine(r.pluggedIn));
        // Until both results are in; the bound only ends a station that never gets there.
        Station station(places, clock, config(std::nullopt),
                        [&] { return station.results().size() >= 2 || clock.now() > 600s; });
        station.run();
        ASSERT_EQ(station.results().size(), 2u);
        EXPECT_STREQ(resultName(station.results()[1].result), "ok");
        EXPECT_EQ(bus.machine(1)->firmware(), firmwareBytes());
    }
}

// Its places as the loop sees them, counted: every update's own backend looks only at its place.
class CountedPlaces final : public PlaceSource {
public:
    explicit CountedPlaces(PlaceSource& inner) : m_inner(inner) {}
    FtStatus listPlaces(std::vector<DevicePlace>& places) override
    {
        ++listings;
        return m_inner.listPlaces(places);
    }
    FtStatus findPlace(const std::string& place, DevicePlace& found) override
    {
        ++looks;
        return m_inner.findPlace(place, found);
    }
    std::unique_ptr<DeviceBackend> backendFor(const std::string& place) override { return m_inner.backendFor(place); }
    int listings = 0;
    int looks = 0;

private:
    PlaceSource& m_inner;
};

// What the loop spends per machine stays the same however many there are: every place is listed
// once a look (a second), and a result looks at its own place alone.
TEST_F(StationTest, ResultsLookOnlyAtTheirOwnPlace)
{
    constexpr int kMachines = 8;
    for (int i = 0; i < kMachines; ++i)
        m_places.addPlace("socket-" + std::to_string(i)).attach(machine(0s));
    CountedPlaces counted(m_places);
    Station station(counted, m_clock, config(kMachines), {});
    const Duration begun = m_clock.now();
    EXPECT_EQ(station.run(), 0);
    const auto looksForMachines = std::chrono::duration_cast<std::chrono::seconds>(m_clock.now() - begun).count() + 1;
    EXPECT_EQ(station.results().size(), std::size_t(kMachines));
    EXPECT_LE(counted.listings, looksForMachines);
    EXPECT_EQ(counted.looks, kMachines);
}

TEST_F(StationTest, OtherConvertersAreLeftAlone)
{
    sim::SimDeviceSpec gadget;
    gadget.serial = "FT4Z9K2B";
    gadget.hasMachine = false;
    sim::SimBus& other = m_places.addPlace("gadget");
    other.attach(gadget);
    m_places.addPlace("machine").attach(machine(0s));
    Station station(m_places, m_clock, config(1), {});
    EXPECT_EQ(station.run(), 0);
    ASSERT_EQ(station.results().size(), 1u);
    EXPECT_EQ(station.results()[0].place, "machine");
    EXPECT_EQ(other.openCount(0), 0);
}

TEST_F(StationTest, StoppedBeforeAnyUpdateBeganEndsWith130)
{
    m_places.addPlace("later").attach(machine(60s));
    Station station(m_places, m_clock, config(std::nullopt), [this] { return m_clock.now() > 5s; });
    EXPECT_EQ(station.run(), 130);
    EXPECT_TRUE(station.results().empty());
}

TEST_F(StationTest, StoppedDuringAnUpdateEachRunningUpdateSaysSo)
{
    m_places.addPlace("a").attach(machine(0s));
    m_places.addPlace("b").attach(machine(0s));
    // Both are in step 1 by then (the reset takes some 4 s of machine time).
    Station station(m_places, m_clock, config(std::nullopt), [this] { return m_clock.now() > 6s; });
    EXPECT_EQ(station.run(), 1);
    ASSERT_EQ(station.results().size(), 2u);
    for (const auto& r : station.results()) {
        SCOPED_TRACE(r.place);
        EXPECT_STREQ(resultName(r.result), "interrupted");
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.message.find("interrupted"), std::string::npos);
    }
}

} // namespace
