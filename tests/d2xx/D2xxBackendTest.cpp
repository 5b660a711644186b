// The D2XX backend against a fake function table: what reaches the library, and what comes back.
#include "link/PlaceBackend.h"
#include "link/d2xx/D2xxBackend.h"
#include "tests/d2xx-standin/Signal.h"
#include "tests/support/TestPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace nqv;
using namespace nqv::d2xx;

namespace {

// An entry of the fake's device-information list.
struct FakeEntry {
    DWORD flags = 0;
    DWORD locationId = 0;
    std::string serial;
    FT_STATUS detailStatus = 0; // what FT_GetDeviceInfoDetail returns for it
};

// The library as the fake plays it: one device, whose answers the test sets.
struct FakeLibrary {
    std::vector<std::string> serials{"NQV4"};
    std::string serialBytes;           // when set, copied raw (no NUL added) for every index
    std::optional<FT_STATUS> failWith; // every call but FT_OpenEx returns this
    FT_STATUS openStatus = 0;
    FT_STATUS closeStatus = 0;
    DWORD waiting = 0;              // bytes in the receive queue
    std::vector<DWORD> writeTakes;  // how much each FT_Write takes; then everything
    int sentinel = 0;               // its address is the device's handle
    std::vector<FakeEntry> entries; // the device-information list
    std::optional<FT_STATUS> listStatus;
    DWORD listCount = DWORD(-1); // when set, FT_CreateDeviceInfoList says this many

    std::vector<std::uintptr_t> listedIndices;
    std::vector<DWORD> listFlags;
    std::string openedName;
    std::vector<std::uintptr_t> openedLocations; // FT_OpenEx by location, in order
    DWORD openFlags = 0;
    std::vector<std::pair<ULONG, ULONG>> timeouts;
    std::vector<DWORD> readAsks;
    std::vector<DWORD> writeAsks;
    int closes = 0;
    int purges = 0;
    UCHAR latencyFound = 16;      // what FT_GetLatencyTimer says
    std::vector<UCHAR> latencies; // every FT_SetLatencyTimer, in order
    int calls = 0;
};

FakeLibrary* g_fake = nullptr;

FT_STATUS NQV_D2XX_CALL fakeListDevices(void* arg1, void* arg2, DWORD flags)
{
    ++g_fake->calls;
    g_fake->listFlags.push_back(flags);
    if (g_fake->failWith)
        return *g_fake->failWith;
    if (flags == FT_LIST_NUMBER_ONLY) {
        *static_cast<DWORD*>(arg1) = DWORD(g_fake->serials.size());
        return 0;
    }
    const auto index = reinterpret_cast<std::uintptr_t>(arg1);
    g_fake->listedIndices.push_back(index);
    if (!g_fake->serialBytes.empty()) {
        std::memcpy(arg2, g_fake->serialBytes.data(), g_fake->serialBytes.size());
        return 0;
    }
    if (index >= g_fake->serials.size())
        return FT_DEVICE_NOT_FOUND;
    std::strcpy(static_cast<char*>(arg2), g_fake->serials[index].c_str());
    return 0;
}
FT_STATUS NQV_D2XX_CALL fakeOpenEx(void* arg, DWORD flags, FT_HANDLE* h)
{
    ++g_fake->calls;
    if (flags == FT_OPEN_BY_LOCATION)
        g_fake->openedLocations.push_back(reinterpret_cast<std::uintptr_t>(arg));
    else
        g_fake->openedName = static_cast<const char*>(arg);
    g_fake->openFlags = flags;
    if (g_fake->openStatus == 0)
        *h = &g_fake->sentinel;
    return g_fake->openStatus;
}
FT_STATUS NQV_D2XX_CALL fakeClose(FT_HANDLE)
{
    ++g_fake->calls;
    ++g_fake->closes;
    return g_fake->closeStatus;
}
FT_STATUS NQV_D2XX_CALL fakeResetDevice(FT_HANDLE)
{
    ++g_fake->calls;
    return g_fake->failWith.value_or(0);
}
FT_STATUS NQV_D2XX_CALL fakePurge(FT_HANDLE, ULONG)
{
    ++g_fake->calls;
    ++g_fake->purges;
    return g_fake->failWith.value_or(0);
}
FT_STATUS NQV_D2XX_CALL fakeSetDataCharacteristics(FT_HANDLE, UCHAR, UCHAR, UCHAR)
{
    ++g_fake->calls;
    return g_fake->failWith.value_or(0);
}
FT_STATUS NQV_D2XX_CALL fakeSetBaudRate(FT_HANDLE, ULONG)
{
    ++g_fake->calls;
    return g_fake->failWith.value_or(0);
}
FT_STATUS NQV_D2XX_CALL fakeSetTimeouts(FT_HANDLE, ULONG readMs, ULONG writeMs)
{
    ++g_fake->calls;
    g_fake->timeouts.emplace_back(readMs, writeMs);
    return g_fake->failWith.value_or(0);
}
FT_STATUS NQV_D2XX_CALL fakeSetLatencyTimer(FT_HANDLE, UCHAR ms)
{
    ++g_fake->calls;
    g_fake->latencies.push_back(ms);
    return g_fake->failWith.value_or(0);
}
FT_STATUS NQV_D2XX_CALL fakeGetLatencyTimer(FT_HANDLE, UCHAR* ms)
{
    ++g_fake->calls;
    *ms = g_fake->latencyFound;
    return g_fake->failWith.value_or(0);
}
FT_STATUS NQV_D2XX_CALL fakeGetQueueStatus(FT_HANDLE, DWORD* rx)
{
    ++g_fake->calls;
    if (g_fake->failWith)
        return *g_fake->failWith;
    *rx = g_fake->waiting;
    return 0;
}
FT_STATUS NQV_D2XX_CALL fakeWrite(FT_HANDLE, void*, DWORD n, DWORD* written)
{
    ++g_fake->calls;
    g_fake->writeAsks.push_back(n);
    DWORD take = n;
    if (!g_fake->writeTakes.empty()) {
        take = std::min(n, g_fake->writeTakes.front());
        g_fake->writeTakes.erase(g_fake->writeTakes.begin());
    }
    *written = take;
    return g_fake->failWith.value_or(0);
}
FT_STATUS NQV_D2XX_CALL fakeRead(FT_HANDLE, void* data, DWORD n, DWORD* got)
{
    ++g_fake->calls;
    g_fake->readAsks.push_back(n);
    const DWORD give = std::min(n, g_fake->waiting);
    std::memset(data, 'x', give);
    g_fake->waiting -= give;
    *got = give;
    return g_fake->failWith.value_or(0);
}

FT_STATUS NQV_D2XX_CALL fakeCreateDeviceInfoList(DWORD* count)
{
    ++g_fake->calls;
    if (g_fake->listStatus)
        return *g_fake->listStatus;
    *count = g_fake->listCount != DWORD(-1) ? g_fake->listCount : DWORD(g_fake->entries.size());
    return 0;
}
FT_STATUS NQV_D2XX_CALL fakeGetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* locationId,
                                                void* serial, void* description, FT_HANDLE* handle)
{
    ++g_fake->calls;
    if (index >= g_fake->entries.size())
        return FT_DEVICE_NOT_FOUND;
    const FakeEntry& e = g_fake->entries[index];
    if (e.detailStatus != 0)
        return e.detailStatus;
    *flags = e.flags;
    *type = 5;
    *id = 0x04036001;
    *locationId = e.locationId;
    std::strcpy(static_cast<char*>(serial), e.serial.c_str());
    std::strcpy(static_cast<char*>(description), "");
    *handle = nullptr;
    return 0;
}

Functions fakeTable()
{
    Functions f;
    f.ListDevices = fakeListDevices;
    f.OpenEx = fakeOpenEx;
    f.Close = fakeClose;
    f.ResetDevice = fakeResetDevice;
    f.Purge = fakePurge;
    f.SetDataCharacteristics = fakeSetDataCharacteristics;
    f.SetBaudRate = fakeSetBaudRate;
    f.SetTimeouts = fakeSetTimeouts;
    f.SetLatencyTimer = fakeSetLatencyTimer;
    f.GetLatencyTimer = fakeGetLatencyTimer;
    f.GetQueueStatus = fakeGetQueueStatus;
    f.Write = fakeWrite;
    f.Read = fakeRead;
    f.CreateDeviceInfoList = fakeCreateDeviceInfoList;
    f.GetDeviceInfoDetail = fakeGetDeviceInfoDetail;
    return f;
}

// Points the fake functions at the fixture's library for as long as it lives.
struct UseFake {
    explicit UseFake(FakeLibrary& f) { g_fake = &f; }
    ~UseFake() { g_fake = nullptr; }
};

class D2xxFixture : public ::testing::Test {
protected:
    DeviceHandle open()
    {
        DeviceHandle h = 0;
        EXPECT_EQ(backend.openBySerialNumber("NQV4", h), FT_OK);
        EXPECT_NE(h, 0u);
        return h;
    }

    FakeLibrary fake;
    UseFake use{fake}; // declared before the backend, which closes its handles when it goes
    D2xxBackend backend{fakeTable()};
};

// The real library's read time-out 0 means "wait for ever": the device interface's 0 ("take what is
// there") must never reach it as such, and every read must be bounded.
TEST_F(D2xxFixture, NoTimeOutReachesTheLibraryAsZero)
{
    const DeviceHandle h = open();
    ASSERT_FALSE(fake.timeouts.empty()) << "the library's default time-outs (0, for ever) were left in place";
    EXPECT_EQ(backend.setTimeouts(h, 0, 0), FT_OK);
    EXPECT_EQ(backend.setTimeouts(h, 500, 0), FT_OK);
    EXPECT_EQ(backend.setTimeouts(h, 0, 250), FT_OK);
    for (const auto& [readMs, writeMs] : fake.timeouts) {
        EXPECT_GT(readMs, 0u);
        EXPECT_GT(writeMs, 0u);
    }
    // Time-outs of their own pass through as given.
    EXPECT_EQ(fake.timeouts.at(fake.timeouts.size() - 2).first, 500u);
    EXPECT_EQ(fake.timeouts.back().second, 250u);
}

// The latency timer stays in the converter after the close: it is given back as it was found, but
// not to a converter that no longer answers.
TEST_F(D2xxFixture, TheLatencyTimerIsGivenBackAsItWasFound)
{
    const DeviceHandle h = open();
    EXPECT_EQ(fake.latencies, std::vector<UCHAR>({kLatencyTimerMs}));
    EXPECT_EQ(backend.close(h), FT_OK);
    EXPECT_EQ(fake.latencies, std::vector<UCHAR>({kLatencyTimerMs, 16}));

    fake.latencies.clear();
    const DeviceHandle gone = open();
    fake.failWith = FT_IO_ERROR;
    backend.close(gone);
    EXPECT_EQ(fake.latencies, std::vector<UCHAR>({kLatencyTimerMs}));
}

struct ReadRow {
    const char* what;
    std::uint32_t readMs;
    DWORD waiting;
    std::uint32_t asked;
    std::vector<DWORD> libraryAsked; // what FT_Read was asked for
    std::uint32_t got;
};

void PrintTo(const ReadRow& r, std::ostream* os) { *os << r.what; }

class D2xxRead : public D2xxFixture, public ::testing::WithParamInterface<ReadRow> {};

TEST_P(D2xxRead, AsksTheLibraryForNoMoreThanTheContractAllows)
{
    const ReadRow& r = GetParam();
    const DeviceHandle h = open();
    ASSERT_EQ(backend.setTimeouts(h, r.readMs, 0), FT_OK);
    fake.waiting = r.waiting;
    std::vector<std::uint8_t> buffer(r.asked + 1, 0);
    std::uint32_t got = 99;
    EXPECT_EQ(backend.read(h, buffer.data(), r.asked, got), FT_OK);
    EXPECT_EQ(fake.readAsks, r.libraryAsked);
    EXPECT_EQ(got, r.got);
}

const ReadRow kReadRows[] = {
    {"time-out 0, nothing waiting: no read at all", 0, 0, 5, {}, 0},
    {"time-out 0, fewer waiting than asked: only those", 0, 3, 5, {3}, 3},
    {"time-out 0, exactly as many waiting", 0, 5, 5, {5}, 5},
    {"time-out 0, more waiting than asked: what was asked", 0, 9, 5, {5}, 5},
    {"a time-out of its own: all asked, the library waits", 200, 2, 5, {5}, 2},
};

INSTANTIATE_TEST_SUITE_P(Reads, D2xxRead, ::testing::ValuesIn(kReadRows));

TEST_F(D2xxFixture, ReadWithTimeOutZeroFailsWithTheQueueQuery)
{
    const DeviceHandle h = open();
    fake.failWith = FT_IO_ERROR;
    std::uint8_t b[4];
    std::uint32_t got = 0;
    EXPECT_EQ(backend.read(h, b, 4, got), FT_IO_ERROR);
    EXPECT_TRUE(fake.readAsks.empty());
}

TEST_F(D2xxFixture, StatusesPassThroughUnchanged)
{
    const DeviceHandle h = open();
    for (const FT_STATUS st : {FT_STATUS(FT_IO_ERROR), FT_STATUS(FT_INVALID_BAUD_RATE), FT_STATUS(17)}) {
        SCOPED_TRACE(st);
        fake.failWith = st;
        std::uint32_t n = 0;
        std::uint8_t b[2] = {};
        EXPECT_EQ(int(backend.setBaudRate(h, 38400)), int(st));
        EXPECT_EQ(int(backend.setDataCharacteristics(h, 8, 0, 0)), int(st));
        EXPECT_EQ(int(backend.getQueueStatus(h, n)), int(st));
        EXPECT_EQ(int(backend.resetDevice(h)), int(st));
        EXPECT_EQ(int(backend.write(h, b, 2, n)), int(st));
        EXPECT_EQ(int(backend.countDevices(n)), int(st));
    }
}

TEST_F(D2xxFixture, SerialNumbersByIndex)
{
    fake.serials = {"FT4Z9K2B", "NQV4"};
    std::uint32_t count = 0;
    ASSERT_EQ(backend.countDevices(count), FT_OK);
    EXPECT_EQ(count, 2u);
    std::string serial;
    ASSERT_EQ(backend.serialNumberByIndex(1, serial), FT_OK);
    EXPECT_EQ(serial, "NQV4");
    // The index travels as the value of the first argument, with the flags of a serial number by index.
    EXPECT_EQ(fake.listedIndices, std::vector<std::uintptr_t>{1});
    EXPECT_EQ(fake.listFlags, (std::vector<DWORD>{0x80000000u, 0x40000001u}));

    serial = "kept";
    EXPECT_EQ(backend.serialNumberByIndex(7, serial), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(serial, "kept");
}

TEST_F(D2xxFixture, ASerialNumberIsWhatComesBeforeTheFirstNulWithinSixteenBytes)
{
    std::string serial;
    fake.serialBytes = std::string("NQV4\0junk", 9);
    ASSERT_EQ(backend.serialNumberByIndex(0, serial), FT_OK);
    EXPECT_EQ(serial, "NQV4");
    // A library that fills all 16 bytes and more without a NUL: only the 16 count.
    fake.serialBytes = std::string(20, 'A');
    ASSERT_EQ(backend.serialNumberByIndex(0, serial), FT_OK);
    EXPECT_EQ(serial, std::string(16, 'A'));
}

TEST_F(D2xxFixture, OpenBySerialNumberUsesAtMost49Characters)
{
    DeviceHandle h = 0;
    ASSERT_EQ(backend.openBySerialNumber(std::string(60, 'N'), h), FT_OK);
    EXPECT_EQ(fake.openedName, std::string(49, 'N'));
    EXPECT_EQ(fake.openFlags, 1u);
}

TEST_F(D2xxFixture, AFailedOpenGivesNoHandleAndItsStatus)
{
    fake.openStatus = FT_DEVICE_NOT_OPENED;
    DeviceHandle h = 5;
    EXPECT_EQ(backend.openBySerialNumber("NQV4", h), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(backend.lastOpenStatus(), FT_DEVICE_NOT_OPENED);
    // A handle the library never gave out does not reach it.
    const int before = fake.calls;
    std::uint32_t n = 0;
    EXPECT_EQ(backend.getQueueStatus(0, n), FT_INVALID_HANDLE);
    EXPECT_EQ(backend.close(0), FT_INVALID_HANDLE);
    EXPECT_EQ(fake.calls, before);
}

TEST_F(D2xxFixture, AFailedCloseKeepsTheHandleForAnotherTry)
{
    const DeviceHandle h = open();
    fake.closeStatus = FT_IO_ERROR;
    EXPECT_EQ(backend.close(h), FT_IO_ERROR);
    fake.closeStatus = 0;
    EXPECT_EQ(backend.close(h), FT_OK);
    EXPECT_EQ(backend.close(h), FT_INVALID_HANDLE);
    EXPECT_EQ(fake.closes, 2);
}

TEST_F(D2xxFixture, ResetAlsoPurgesWhatTheLibraryHolds)
{
    const DeviceHandle h = open();
    EXPECT_EQ(backend.resetDevice(h), FT_OK);
    EXPECT_EQ(fake.purges, 1);
}

TEST_F(D2xxFixture, AWriteWithoutTimeOutGoesOnUntilAllIsTakenButNotForEver)
{
    const DeviceHandle h = open();
    std::uint8_t data[10] = {};
    std::uint32_t written = 0;
    fake.writeTakes = {4, 6};
    EXPECT_EQ(backend.write(h, data, 10, written), FT_OK);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(fake.writeAsks, (std::vector<DWORD>{10, 6}));

    // A library call that takes nothing has waited out the stall time-out: the device is dead.
    fake.writeAsks.clear();
    fake.writeTakes = {3, 0};
    EXPECT_EQ(backend.write(h, data, 10, written), FT_IO_ERROR);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(fake.writeAsks, (std::vector<DWORD>{10, 7}));

    // With a time-out of its own, one call; a short write is no error, `written` tells.
    ASSERT_EQ(backend.setTimeouts(h, 0, 100), FT_OK);
    fake.writeAsks.clear();
    fake.writeTakes = {3};
    EXPECT_EQ(backend.write(h, data, 10, written), FT_OK);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(fake.writeAsks, std::vector<DWORD>{10});
}

TEST_F(D2xxFixture, DestroyingTheBackendClosesWhatIsOpen)
{
    {
        D2xxBackend other{fakeTable()};
        DeviceHandle h = 0;
        ASSERT_EQ(other.openBySerialNumber("NQV4", h), FT_OK);
    }
    EXPECT_EQ(fake.closes, 1);
}

// ---- places: FTDI's device-information list and open by location ------------------------------------

TEST_F(D2xxFixture, EveryConverterOfTheListIsAPlaceByItsLocation)
{
    fake.entries = {
        {0, 0x142, "NQV4", 0},
        {FT_FLAGS_OPENED, 0x143, "", 0},         // open in another program: no serial number in its entry
        {0, 0, "NQV4", 0},                       // no location id: cannot be opened by its place
        {0, 0x144, "NQV4", FT_DEVICE_NOT_FOUND}, // pulled out between building the list and reading it
        {FT_FLAGS_HISPEED, 0x1A2, "FT4Z9K2B", 0},
        {0, 0x142, "NQV4", 0}, // the same id again: only the first counts
    };
    std::vector<DevicePlace> places;
    ASSERT_EQ(backend.listPlaces(places), FT_OK);
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].place, "0x142");
    EXPECT_EQ(places[0].serial, std::optional<std::string>("NQV4"));
    EXPECT_FALSE(places[0].busy);
    EXPECT_TRUE(places[0].shown().starts_with("location 0x142")) << places[0].shown();
    EXPECT_EQ(places[1].place, "0x143");
    EXPECT_EQ(places[1].serial, std::nullopt);
    EXPECT_TRUE(places[1].busy);
    EXPECT_EQ(places[2].place, "0x1A2");
    EXPECT_EQ(places[2].serial, std::optional<std::string>("FT4Z9K2B"));
    EXPECT_FALSE(places[2].busy) << "the high-speed flag is not the opened flag";
}

TEST_F(D2xxFixture, APlaceIsFoundAsTheListingNamesIt)
{
    fake.entries = {
        {0, 0x142, "NQV4", 0},
        {FT_FLAGS_OPENED, 0x143, "", 0},
        {0, 0x144, "NQV4", FT_DEVICE_NOT_FOUND},
        {0, 0x142, "OTHER", 0}, // the same id again: the first entry is the place
    };
    std::vector<DevicePlace> places;
    ASSERT_EQ(backend.listPlaces(places), FT_OK);
    ASSERT_EQ(places.size(), 2u);
    for (const DevicePlace& p : places) {
        SCOPED_TRACE(p.place);
        DevicePlace found;
        ASSERT_EQ(backend.findPlace(p.place, found), FT_OK);
        EXPECT_EQ(found, p);
    }
    for (const char* absent : {"0x144", "0x0", "0x145", "nowhere", ""}) {
        DevicePlace found;
        EXPECT_EQ(backend.findPlace(absent, found), FT_DEVICE_NOT_FOUND) << absent;
    }
    fake.listStatus = FT_IO_ERROR;
    DevicePlace found;
    EXPECT_EQ(backend.findPlace("0x142", found), FT_IO_ERROR);
}

TEST_F(D2xxFixture, AListThatCannotBeBuiltGivesNoPlacesAndItsStatus)
{
    fake.entries = {{0, 0x142, "NQV4", 0}};
    fake.listStatus = FT_IO_ERROR;
    std::vector<DevicePlace> places{{"stale", std::nullopt, {}, false}};
    EXPECT_EQ(backend.listPlaces(places), FT_IO_ERROR);
    EXPECT_TRUE(places.empty());
    // A library that claims more entries than any computer has: only so many are read.
    fake.listStatus.reset();
    fake.listCount = 1'000'000;
    const int before = fake.calls;
    EXPECT_EQ(backend.listPlaces(places), FT_OK);
    EXPECT_EQ(places.size(), 1u);
    EXPECT_LE(fake.calls - before, int(kMaxListedDevices) + 1);
}

TEST_F(D2xxFixture, OpenByPlacePassesTheLocationIdAsTheArgumentsValue)
{
    DeviceHandle h = 0;
    ASSERT_EQ(backend.openByPlace("0x1A2", h), FT_OK);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(fake.openFlags, 4u);
    EXPECT_EQ(fake.openedLocations, std::vector<std::uintptr_t>{0x1A2});
    // Set up as an open by serial number is: no time-out of 0 reaches the library.
    ASSERT_FALSE(fake.timeouts.empty());
    EXPECT_GT(fake.timeouts.back().first, 0u);
    std::uint32_t n = 0;
    EXPECT_EQ(backend.getQueueStatus(h, n), FT_OK);
    EXPECT_EQ(backend.close(h), FT_OK);
}

TEST_F(D2xxFixture, APlaceNotInLocationFormIsNotOpened)
{
    for (const char* place : {"", "0x", "142", "x142", "0x0", "0x-142", "0x1G2", "0x100000000", "0x 142", "sim-1"}) {
        SCOPED_TRACE(place);
        DeviceHandle h = 7;
        EXPECT_EQ(backend.openByPlace(place, h), FT_DEVICE_NOT_FOUND);
        EXPECT_EQ(h, 0u);
    }
    EXPECT_TRUE(fake.openedLocations.empty());
}

TEST_F(D2xxFixture, ConvertersOpenedThroughThisLibraryAreNotBusy)
{
    auto other = backend.sibling();
    DeviceHandle h = 0;
    ASSERT_EQ(other->openByPlace("0x142", h), FT_OK);
    // The library flags every open converter, ours too.
    fake.entries = {{FT_FLAGS_OPENED, 0x142, "", 0}, {FT_FLAGS_OPENED, 0x143, "", 0}};
    std::vector<DevicePlace> places;
    ASSERT_EQ(backend.listPlaces(places), FT_OK);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_FALSE(places[0].busy) << "opened by a sibling: one of this station's updates";
    EXPECT_TRUE(places[1].busy);
    ASSERT_EQ(other->close(h), FT_OK);
    ASSERT_EQ(backend.listPlaces(places), FT_OK);
    EXPECT_TRUE(places[0].busy) << "after our close an open converter there is another program's";
}

// A converter held by another program: discovery at its place runs once a second as ever, and not
// one FT_OpenEx reaches the library until the list says it is free.
TEST_F(D2xxFixture, ABusyConverterIsNotOpenedUntilItIsFree)
{
    fake.entries = {{FT_FLAGS_OPENED, 0x142, "NQV4", 0}};
    PlaceBackend place(backend.sibling(), "0x142");
    DeviceHandle h = 0;
    for (int tick = 0; tick < 10; ++tick) {
        std::uint32_t count = 0;
        ASSERT_EQ(place.countDevices(count), FT_OK);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(place.openBySerialNumber("NQV4", h), FT_DEVICE_NOT_OPENED);
    }
    EXPECT_TRUE(fake.openedLocations.empty());
    fake.entries[0].flags = 0;
    EXPECT_EQ(place.openBySerialNumber("NQV4", h), FT_OK);
    EXPECT_EQ(fake.openedLocations, std::vector<std::uintptr_t>{0x142});
}

TEST_F(D2xxFixture, ALibraryWithoutTheListHasNoPlaces)
{
    Functions table = fakeTable();
    table.CreateDeviceInfoList = nullptr;
    D2xxBackend old(table);
    std::vector<DevicePlace> places;
    EXPECT_EQ(old.listPlaces(places), FT_NOT_SUPPORTED);
}

// ---- finding the library and its functions ----------------------------------------------------------

TEST(D2xxBinding, EveryMissingFunctionIsNamed)
{
    Functions table;
    const auto missing = bindFunctions(
        [](const char* name) -> AnyFunction {
            const std::string n = name;
            return n == "FT_Purge" || n == "FT_SetLatencyTimer" ? nullptr : reinterpret_cast<AnyFunction>(&fakeRead);
        },
        table);
    // FT_SetEventNotification is optional: its absence is no missing function.
    EXPECT_EQ(missing, (std::vector<std::string>{"FT_Purge", "FT_SetLatencyTimer"}));
    const std::string text = missingFunctionsText("libftd2xx.so", missing);
    EXPECT_NE(text.find("FTDI's D2XX driver"), std::string::npos) << text;
    EXPECT_NE(text.find("libftd2xx.so"), std::string::npos) << text;
    EXPECT_NE(text.find("FT_Purge, FT_SetLatencyTimer"), std::string::npos) << text;
}

TEST(D2xxBinding, EveryFunctionIsLookedUpByItsPublishedName)
{
    std::vector<std::string> asked;
    Functions table;
    bindFunctions(
        [&](const char* name) {
            asked.emplace_back(name);
            return AnyFunction{};
        },
        table);
    const std::vector<std::string> expected{"FT_ListDevices",
                                            "FT_OpenEx",
                                            "FT_Close",
                                            "FT_ResetDevice",
                                            "FT_Purge",
                                            "FT_SetDataCharacteristics",
                                            "FT_SetBaudRate",
                                            "FT_SetTimeouts",
                                            "FT_SetLatencyTimer",
                                            "FT_GetQueueStatus",
                                            "FT_Write",
                                            "FT_Read",
                                            "FT_CreateDeviceInfoList",
                                            "FT_GetDeviceInfoDetail",
                                            "FT_SetEventNotification",
                                            "FT_GetLatencyTimer"};
    EXPECT_EQ(asked, expected);
}

TEST(D2xxBinding, ALibraryThatCannotBeLoadedIsReportedWithTheSystemsReason)
{
    std::string why;
    EXPECT_EQ(SharedLibrary::load("libnqv-no-such-library.so", why), nullptr);
    EXPECT_NE(why.find("libnqv-no-such-library.so"), std::string::npos) << why;
    const std::string text = missingLibraryText("libftd2xx.so", why);
    EXPECT_TRUE(text.starts_with("FTDI's D2XX driver is not installed: libftd2xx.so")) << text;
}

TEST(D2xxBinding, TheStandInLibraryHasEveryFunction)
{
    std::string why;
    const auto library = SharedLibrary::load(NQV_STANDIN_LIBRARY, why);
    ASSERT_NE(library, nullptr) << why;
    Functions table;
    EXPECT_TRUE(bindFunctions([&](const char* name) { return library->find(name); }, table).empty());
    EXPECT_NE(table.SetEventNotification, nullptr) << "the optional one too";
    EXPECT_EQ(library->find("FT_NoSuchFunction"), nullptr);
}

// A library of FTDI's name lying in the current folder (the firmware's folder, a download folder) is
// no driver anybody installed: the search by name must not take it.
TEST(D2xxBinding, AStrayLibraryInTheCurrentFolderIsNotLoaded)
{
    if (nqv::test::systemHasLibrary(d2xxLibraryFileName()))
        GTEST_SKIP() << "FTDI's " << d2xxLibraryFileName() << " is installed here";
    namespace fs = std::filesystem;
    const fs::path dir = nqv::test::makeTempDir("nqv-stray-");
    fs::copy_file(NQV_STANDIN_LIBRARY, dir / d2xxLibraryFileName());
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    std::string why;
    const bool loaded = SharedLibrary::load(d2xxLibraryFileName(), why) != nullptr;
    fs::current_path(before);
    std::error_code ec;
    fs::remove_all(dir, ec);
    EXPECT_FALSE(loaded);
    EXPECT_NE(why.find(d2xxLibraryFileName()), std::string::npos) << why;
}

} // namespace

// ---- waiting for bytes ---------------------------------------------------------------------------

namespace {

// A library whose queue another thread fills, and which may have event notification.
std::atomic<DWORD> g_arrived{0};
std::atomic<int> g_queueQueries{0};
void* g_eventParam = nullptr;
DWORD g_eventMask = 0;
FT_STATUS g_notificationStatus = 0;

FT_STATUS NQV_D2XX_CALL fakeFilledQueue(FT_HANDLE, DWORD* rx)
{
    ++g_queueQueries;
    *rx = g_arrived;
    return 0;
}
FT_STATUS NQV_D2XX_CALL fakeSetEventNotification(FT_HANDLE, DWORD mask, void* param)
{
    g_eventMask = mask;
    g_eventParam = param;
    return g_notificationStatus;
}

struct WaitRow {
    const char* what;
    bool libraryHasEvents;
    FT_STATUS notificationStatus;
};

void PrintTo(const WaitRow& r, std::ostream* os) { *os << r.what; }

const WaitRow kWaitRows[] = {
    {"the library signals bytes", true, 0},
    {"an older library without event notification", false, 0},
    {"the library refuses the notification", true, FT_NOT_SUPPORTED},
};

class D2xxWait : public ::testing::TestWithParam<WaitRow> {};

} // namespace

// Where the library has event notification, a wait for bytes sleeps on the event: a machine that
// stays silent costs a few queue queries, not one a millisecond, and the library's signal ends the
// wait when bytes come. Where it has none, or refuses it, the wait polls and ends as promptly.
TEST_P(D2xxWait, EndsWhenTheBytesComeAndSleepsOnTheLibrarysEventWhereItHasOne)
{
    const WaitRow& r = GetParam();
    FakeLibrary fake;
    UseFake use{fake};
    g_arrived = 0;
    g_eventParam = nullptr;
    g_eventMask = 0;
    g_notificationStatus = r.notificationStatus;
    Functions table = fakeTable();
    table.GetQueueStatus = fakeFilledQueue;
    if (r.libraryHasEvents)
        table.SetEventNotification = fakeSetEventNotification;
    D2xxBackend backend{table};
    SteadyClock clock;
    backend.setWaitClock(clock);
    DeviceHandle h = 0;
    ASSERT_EQ(backend.openBySerialNumber("NQV4", h), FT_OK);
    ASSERT_EQ(backend.setBaudRate(h, 38400), FT_OK);
    const bool signalled = r.libraryHasEvents && r.notificationStatus == 0;
    if (r.libraryHasEvents) {
        EXPECT_EQ(g_eventMask, FT_EVENT_RXCHAR);
    }

    g_queueQueries = 0;
    EXPECT_TRUE(backend.waitForBytes(h, 2, 200ms));
    if (signalled) {
        EXPECT_LT(g_queueQueries, 15) << "200 ms of silence";
    }

    std::thread machine([&] {
        clock.sleepFor(30ms);
        g_arrived = 2;
        if (signalled)
            signalRxEvent(g_eventParam);
    });
    const Duration start = clock.now();
    EXPECT_TRUE(backend.waitForBytes(h, 2, 30s));
    machine.join();
    EXPECT_LT(clock.now() - start, 30s) << "ended by the bytes, not the time-out";
    EXPECT_EQ(g_arrived, 2u);
}

INSTANTIATE_TEST_SUITE_P(Waits, D2xxWait, ::testing::ValuesIn(kWaitRows));
