// Places through FTDI's library: how a location id is shown, and the D2XX backend against the
// stand-in library playing several converters at several sockets, plugged in and pulled out at the
// scenario's times, each with its own simulated machine.
#include "link/DeviceInterface.h"
#include "link/LinkControl.h"
#include "link/PlaceBackend.h"
#include "link/d2xx/D2xxBackend.h"
#include "link/d2xx/D2xxPlaces.h"
#include "link/d2xx/Location.h"
#include "tests/support/HexFile.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/TestPlatform.h"
#include "upload/SupportImage.h"
#include "upload/UploadSequence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace nqv;
using namespace nqv::d2xx;
namespace fs = std::filesystem;

namespace {

// ---- the location id and the socket it stands for --------------------------------------------------

struct PortPathRow {
    DWORD location;
    std::optional<std::string> path;
};

TEST(LocationTest, AnIdIsTheBusAndThePortPathOneDigitALevel)
{
    const PortPathRow rows[] = {
        {0x11, "1-1"},
        {0x142, "1-4.2"},
        {0x1F, "1-15"}, // the last port one digit can name
        {0xF1, "15-1"}, // the last bus
        {0x21, "2-1"},
        {0x1234567, "1-2.3.4.5.6.7"},
        {0x12345678, "1-2.3.4.5.6.7.8"}, // eight levels fill the 32 bits
        {0x0, std::nullopt},
        {0x1, std::nullopt},   // a bus without a port
        {0x10, std::nullopt},  // port 0 does not exist
        {0x102, std::nullopt}, // nor does a 0 further down
        {0x1420, std::nullopt},
        {0x10000000, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(locationText(r.location));
        EXPECT_EQ(usbPortPath(r.location), r.path);
    }
}

TEST(LocationTest, TheTextOfAnIdAndBack)
{
    EXPECT_EQ(locationText(0x142), "0x142");
    EXPECT_EQ(locationText(0x1A2), "0x1A2");
    EXPECT_EQ(locationText(0xFFFFFFFF), "0xFFFFFFFF");
    const std::pair<const char*, std::optional<DWORD>> rows[] = {
        {"0x142", 0x142},      {"0x1A2", 0x1A2},
        {"0x1a2", 0x1A2},      {"0X1A2", 0x1A2},
        {"0x00000142", 0x142}, {"0xFFFFFFFF", 0xFFFFFFFF},
        {"0x100000000", {}},   {"0x000000142", {}},
        {"0x0", {}},           {"0x", {}},
        {"142", {}},           {"0x14 2", {}},
        {"0x-1", {}},          {"location 0x142", {}},
    };
    for (const auto& [text, id] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseLocationText(text), id);
    }
}

// ---- the sysfs folder behind a location (Linux) ----------------------------------------------------

class LocationSysfsTest : public ::testing::Test {
protected:
    void SetUp() override { root = test::makeTempDir("nqv-locsys-"); }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void device(const std::string& name, const std::string& vendor, const std::optional<std::string>& serial)
    {
        const fs::path d = root / "bus" / "usb" / "devices" / name;
        fs::create_directories(d);
        std::ofstream(d / "idVendor") << vendor << "\n";
        if (serial)
            std::ofstream(d / "serial") << *serial << "\n";
    }
    std::string folder(const std::string& name) const { return (root / "bus" / "usb" / "devices" / name).string(); }

    fs::path root;
};

TEST_F(LocationSysfsTest, TheFolderIsShownOnlyWhereItHoldsThisConverter)
{
    device("1-4.2", "0403", "NQV4");
    device("1-4.3", "0403", "FT4Z9K2B");
    device("1-5", "046d", "NQV4");
    device("1-6", "0403", "NQV4 long serial no");
    device("1-7", "0403", std::nullopt);
    struct Row {
        DWORD location;
        std::optional<std::string> serial;
        std::string shown;
    };
    const Row rows[] = {
        {0x142, "NQV4", "location 0x142 (" + folder("1-4.2") + ")"},
        {0x142, std::nullopt, "location 0x142 (" + folder("1-4.2") + ")"}, // an open converter's entry
        {0x142, "NQV", "location 0x142"}, // another serial number: not this converter's folder
        {0x142, "NQV44", "location 0x142"},
        {0x143, "NQV4", "location 0x143"},
        {0x144, "NQV4", "location 0x144"}, // no such folder
        {0x141, "NQV4", "location 0x141"},
        {0x15, "NQV4", "location 0x15"},                                    // not FTDI's
        {0x16, "NQV4 long seria", "location 0x16 (" + folder("1-6") + ")"}, // the list's 15 characters
        {0x16, "NQV4 long seri", "location 0x16"},
        {0x17, "NQV4", "location 0x17"},     // a serial number that cannot be read
        {0x1402, "NQV4", "location 0x1402"}, // no port path at all
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(locationText(r.location) + " " + r.serial.value_or("(none)"));
        EXPECT_EQ(locationLabel(r.location, r.serial, root), r.shown);
    }
    EXPECT_EQ(locationLabel(0x142, "NQV4", {}), "location 0x142");
}

// FTDI's list says nothing that changes when a converter is pulled out and plugged in again at once
// (location, serial number, flags): the kernel's USB device number does, and it is what tells the
// new machine from the one updated there.
TEST_F(LocationSysfsTest, APlugInAgainIsAnotherConverterByItsUsbDeviceNumber)
{
    device("1-4.2", "0403", "NQV4");
    device("1-5", "046d", "NQV4");
    device("1-7", "0403", "NQV4"); // no devnum: not known
    std::ofstream(folder("1-4.2") + "/devnum") << "7\n";
    std::ofstream(folder("1-5") + "/devnum") << "9\n";
    EXPECT_EQ(locationConverter(0x142, "NQV4", root), "usb 7");
    EXPECT_EQ(locationConverter(0x142, std::nullopt, root), "usb 7") << "an open converter's entry";
    const std::string before = locationConverter(0x142, "NQV4", root);
    std::ofstream(folder("1-4.2") + "/devnum") << "8\n"; // pulled out and plugged in again
    EXPECT_NE(locationConverter(0x142, "NQV4", root), before);
    EXPECT_EQ(locationConverter(0x142, "FT4Z9K2B", root), "") << "another converter's folder";
    EXPECT_EQ(locationConverter(0x15, "NQV4", root), "") << "not FTDI's";
    EXPECT_EQ(locationConverter(0x17, "NQV4", root), "");
    EXPECT_EQ(locationConverter(0x142, "NQV4", {}), "");
}

// ---- the stand-in library ---------------------------------------------------------------------------

// `speed`: how many times faster than real time `clock` runs; 0 for a virtual clock.
using Restart_t = FT_STATUS(NQV_D2XX_CALL*)(const char* scenario, const char* busy, void* clock, double speed);

// The stand-in, loaded for one test (so that no other test finds a library of FTDI's name loaded),
// and its FT_OpenEx counted.
struct StandIn {
    StandIn()
    {
        std::string why;
        library = SharedLibrary::load(NQV_STANDIN_LIBRARY, why);
        if (!library)
            return;
        if (!bindFunctions([&](const char* name) { return library->find(name); }, table).empty())
            return;
        restart = reinterpret_cast<Restart_t>(library->find("NQV_StandInRestart"));
        realOpenEx = table.OpenEx;
        table.OpenEx = &countedOpenEx;
    }
    ~StandIn()
    {
        // Nothing of the set-up may outlive the test's clock.
        if (restart)
            restart("none", "", nullptr, 0);
    }
    static FT_STATUS NQV_D2XX_CALL countedOpenEx(void* arg, DWORD flags, FT_HANDLE* handle)
    {
        ++opens;
        return realOpenEx(arg, flags, handle);
    }

    std::unique_ptr<SharedLibrary> library;
    Functions table;
    Restart_t restart = nullptr;
    static inline FT_OpenEx_t realOpenEx = nullptr;
    static inline std::atomic<int> opens = 0;
};

// One place's update as a station runs it: discovery at the place once a second, the update from
// inside the tick that opens the machine.
struct PlaceUpdate {
    PlaceUpdate(std::unique_ptr<DeviceBackend> b, Clock& c, const std::string& firmware)
        : backend(std::move(b)), clock(c)
    {
        fields.HexFileName = firmware;
        device.setErrorSink([this](const std::string& text) { display.showError(text); });
        link.setAutoStart([this] { result = sequence.open_fileClick(); });
    }
    void run(Duration wait)
    {
        const Duration end = clock.now() + wait;
        for (;;) {
            link.Timer1Timer();
            if (result || clock.now() >= end)
                break;
            clock.sleepFor(1s);
        }
        link.CloseMachine();
    }

    std::unique_ptr<DeviceBackend> backend;
    Clock& clock;
    DeviceInterface device{*backend};
    test::RecordingDisplay display;
    WorkingFields fields;
    LinkControl link{device, display, fields};
    UploadSequence sequence{device, link, display, display, clock, fields, builtInSupportImage()};
    std::optional<UploadResult> result;
};

class StandInPlaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        standIn = std::make_unique<StandIn>();
        ASSERT_NE(standIn->library, nullptr);
        ASSERT_NE(standIn->restart, nullptr) << "the stand-in lacks NQV_StandInRestart";
        dir = test::makeTempDir("nqv-d2xxplaces-");
        firmware = (dir / "fw.hex").string();
        std::ofstream(firmware, std::ios::binary) << test::intelHex(512);
    }
    void TearDown() override
    {
        places.reset();
        standIn.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The stand-in set up afresh with `scenario` on `clock`, and the places over it.
    void start(const char* scenario, VirtualClock& clock, const char* busy = "") { start(scenario, clock, 0, busy); }
    void start(const char* scenario, SteadyClock& clock, double speed, const char* busy = "")
    {
        start(scenario, static_cast<Clock&>(clock), speed, busy);
    }
    void start(const char* scenario, Clock& clock, double speed, const char* busy)
    {
        places.reset();
        ASSERT_EQ(standIn->restart(scenario, busy, &clock, speed), 0u);
        auto lister = std::make_unique<D2xxBackend>(standIn->table);
        lister->setWaitClock(clock);
        lister->setSysfsRoot({}); // the stand-in's locations are no sockets of this computer
        places =
            std::make_unique<D2xxPlaces>(std::move(lister), [this](const std::string& t) { reports.push_back(t); });
    }
    std::vector<std::string> listed()
    {
        std::vector<DevicePlace> now;
        EXPECT_EQ(places->listPlaces(now), FT_OK);
        std::vector<std::string> out;
        for (const auto& p : now)
            out.push_back(p.place + (p.busy ? " busy" : ""));
        return out;
    }

    std::unique_ptr<StandIn> standIn;
    fs::path dir;
    std::string firmware;
    std::unique_ptr<D2xxPlaces> places;
    std::vector<std::string> reports;
};

using Names = std::vector<std::string>;

TEST_F(StandInPlaces, ConvertersComeAndGoAtTheirSocketsAtTheirTimes)
{
    // sim-1 plugged in at 2 s; sim-2 at 3.5 s and pulled out 4 s later; sim-3 at 5 s.
    VirtualClock clock;
    start("station:ok,unplug,ok", clock);
    const std::pair<Duration, Names> rows[] = {
        {1900ms, {}},
        {2100ms, {"0x11"}},
        {3400ms, {"0x11"}},
        {3600ms, {"0x11", "0x12"}},
        {5100ms, {"0x11", "0x12", "0x13"}},
        {7400ms, {"0x11", "0x12", "0x13"}},
        {7600ms, {"0x11", "0x13"}},
    };
    for (const auto& [at, names] : rows) {
        clock.advance(at - clock.now());
        SCOPED_TRACE(toSeconds(at));
        EXPECT_EQ(listed(), names);
    }
    std::vector<DevicePlace> now;
    ASSERT_EQ(places->listPlaces(now), FT_OK);
    EXPECT_EQ(now.at(0).shown(), "location 0x11");
    EXPECT_EQ(now.at(0).serial, std::optional<std::string>("NQV4"));
}

TEST_F(StandInPlaces, EachPlacesUpdateReachesTheMachineAtThatPlace)
{
    VirtualClock clock;
    start("station:ok,hw-reject", clock);
    clock.advance(4s);
    ASSERT_EQ(listed(), (Names{"0x11", "0x12"}));
    PlaceUpdate second(places->backendFor("0x12"), clock, firmware);
    second.run(10s);
    ASSERT_TRUE(second.result);
    EXPECT_EQ(second.result->outcome, UploadOutcome::Failed);
    EXPECT_EQ(second.result->message, "Wrong HW version");
    PlaceUpdate first(places->backendFor("0x11"), clock, firmware);
    first.run(10s);
    ASSERT_TRUE(first.result);
    EXPECT_EQ(first.result->outcome, UploadOutcome::Succeeded) << first.result->message;
    EXPECT_EQ(first.display.hwLabel, "HW: 0003");
}

// As a station runs them: four updates at once, each in a thread of its own, on a clock sped up so
// that an update takes a fraction of a second; the machine pulled out fails alone.
TEST_F(StandInPlaces, FourUpdatesAtOnceTheOnePulledOutFailsAlone)
{
    SteadyClock clock(20);
    start("station:ok,ok,unplug-during-upload,ok", clock, 20);
    const Names locations{"0x11", "0x12", "0x13", "0x14"};
    std::vector<std::unique_ptr<PlaceUpdate>> updates;
    for (const auto& l : locations)
        updates.push_back(std::make_unique<PlaceUpdate>(places->backendFor(l), clock, firmware));
    std::vector<std::thread> threads;
    for (auto& u : updates)
        threads.emplace_back([&u] { u->run(15s); });
    // Meanwhile the station's loop lists the places, as it does once a second.
    for (int i = 0; i < 20; ++i) {
        listed();
        clock.sleepFor(1s);
    }
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < updates.size(); ++i) {
        SCOPED_TRACE(locations[i]);
        ASSERT_TRUE(updates[i]->result) << "the machine was never opened";
        if (i == 2) {
            EXPECT_EQ(updates[i]->result->outcome, UploadOutcome::Failed);
            // Cut off while the firmware went out: it waits in its loader, and the message says so.
            EXPECT_EQ(updates[i]->result->message,
                      "The connection to the machine was lost; the machine waits in "
                      "its loader: to retry, start again with -b (boot mode 7)");
        } else {
            EXPECT_EQ(updates[i]->result->outcome, UploadOutcome::Succeeded) << updates[i]->result->message;
        }
    }
    EXPECT_TRUE(reports.empty());
}

// A converter another program holds is listed as busy, said once, and not opened while it is
// held: the update at its place looks once a second and sends FT_OpenEx nothing.
TEST_F(StandInPlaces, AConverterHeldByAnotherProgramIsBusyAndLeftAlone)
{
    VirtualClock clock;
    start("station:ok,ok", clock, "sim-2");
    clock.advance(4s);
    EXPECT_EQ(listed(), (Names{"0x11", "0x12 busy"}));
    EXPECT_EQ(listed(), (Names{"0x11", "0x12 busy"}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("location 0x12: the converter is open in another program"), std::string::npos)
        << reports[0];
    const int before = StandIn::opens;
    PlaceUpdate held(places->backendFor("0x12"), clock, firmware);
    held.run(10s);
    EXPECT_FALSE(held.result);
    EXPECT_EQ(StandIn::opens - before, 0);
    EXPECT_TRUE(held.display.errors.empty());
    // The other place is not held up by it.
    PlaceUpdate free(places->backendFor("0x11"), clock, firmware);
    free.run(10s);
    ASSERT_TRUE(free.result);
    EXPECT_EQ(free.result->outcome, UploadOutcome::Succeeded);
}

TEST_F(StandInPlaces, AConverterOpenedHereIsNotBusyAndNotOpenedTwice)
{
    VirtualClock clock;
    start("station:ok", clock);
    clock.advance(3s);
    auto a = places->lister().sibling();
    auto b = places->lister().sibling();
    DeviceHandle ha = 0;
    DeviceHandle hb = 0;
    ASSERT_EQ(a->openByPlace("0x11", ha), FT_OK);
    EXPECT_EQ(listed(), Names{"0x11"});
    EXPECT_EQ(b->openByPlace("0x11", hb), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(b->openByPlace("0x19", hb), FT_DEVICE_NOT_FOUND);
    ASSERT_EQ(a->close(ha), FT_OK);
    EXPECT_EQ(b->openByPlace("0x11", hb), FT_OK);
    EXPECT_TRUE(reports.empty());
}

} // namespace
