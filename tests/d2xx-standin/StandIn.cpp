// A stand-in for FTDI's D2XX driver library, for tests only: the same functions with the same calling
// convention, played by the simulated bus and machine. The program loads it as it would load FTDI's
// library, so the D2XX backend runs for real against it.
//
// Chosen by environment variables, which only this library reads:
//   NQV_STANDIN_SCENARIO      a set-up of the simulated bus, as for --simulate (default "happy")
//   NQV_STANDIN_SPEED         how many times faster than real time the machine runs (default 1)
//   NQV_STANDIN_SUPPORT_SIZE  bytes (with the leading "A") the simulated loader expects in step 1
//                             (default: the support image built into the programs)
//   NQV_STANDIN_RECORD        a file to which every rate and data format set is appended, one a line:
//                             "FT_SetBaudRate 38400", "FT_SetDataCharacteristics 8 0 0"
//
// Where the real library differs from the device interface, the stand-in behaves like the real one:
// a read time-out of 0 means "wait for ever". A read that would wait for ever ends the process with a
// message instead of hanging the test.
#include "tests/d2xx-standin/Export.h"

#include "link/Clock.h"
#include "sim/Scenarios.h"
#include "sim/SimBus.h"
#include "upload/UpdateInputs.h"
#include "upload/SupportImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

using namespace nqv;
using namespace nqv::d2xx;

namespace {

[[noreturn]] void fail(const std::string& text)
{
    std::fprintf(stderr, "D2XX stand-in: %s\n", text.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string variable(const char* name, const std::string& otherwise)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : otherwise;
}

double speedFromEnvironment()
{
    const std::string text = variable("NQV_STANDIN_SPEED", "1");
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !(v > 0))
        fail("NQV_STANDIN_SPEED must be a positive number, not '" + text + "'");
    return v;
}

std::size_t supportSizeFromEnvironment()
{
    const char* v = std::getenv("NQV_STANDIN_SUPPORT_SIZE");
    if (!v || !*v)
        return stagedSupportImage(builtInSupportImage()).size();
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (*end != '\0' || n == 0)
        fail(std::string("NQV_STANDIN_SUPPORT_SIZE must be a byte count, not '") + v + "'");
    return std::size_t(n);
}

struct StandIn {
    SteadyClock clock;
    sim::SimBus bus;
    std::string recordPath;
    std::map<DeviceHandle, ULONG> readTimeoutMs; // per open handle, as the library's user set it

    StandIn() : clock(speedFromEnvironment()), bus(clock), recordPath(variable("NQV_STANDIN_RECORD", ""))
    {
        const std::string scenario = variable("NQV_STANDIN_SCENARIO", "happy");
        if (!sim::applyScenario(scenario, bus, supportSizeFromEnvironment()))
            fail("unknown scenario '" + scenario + "' in NQV_STANDIN_SCENARIO");
    }

    void record(const std::string& line) const
    {
        if (recordPath.empty())
            return;
        std::ofstream out(recordPath, std::ios::app);
        out << line << '\n';
    }
};

// Made on the first call, so that the machine's time starts when the program first looks for it.
StandIn& standIn()
{
    static StandIn s;
    return s;
}

DeviceHandle handleOf(FT_HANDLE h) { return reinterpret_cast<DeviceHandle>(h); }

FT_STATUS status(FtStatus st) { return static_cast<FT_STATUS>(st); }

} // namespace

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_ListDevices(void* arg1, void* arg2, DWORD flags)
{
    StandIn& s = standIn();
    if (flags == FT_LIST_NUMBER_ONLY) {
        if (!arg1)
            return status(FT_INVALID_PARAMETER);
        std::uint32_t n = 0;
        const FtStatus st = s.bus.countDevices(n);
        *static_cast<DWORD*>(arg1) = n;
        return status(st);
    }
    if (flags == (FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER)) {
        if (!arg2)
            return status(FT_INVALID_PARAMETER);
        // The index comes as the pointer's value, not through it.
        const auto index = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arg1));
        std::string serial;
        const FtStatus st = s.bus.serialNumberByIndex(index, serial);
        if (st == FT_OK) {
            char* out = static_cast<char*>(arg2);
            const std::size_t n = std::min(serial.size(), kSerialBufferSize - 1);
            std::memcpy(out, serial.data(), n);
            out[n] = '\0';
        }
        return status(st);
    }
    return status(FT_INVALID_PARAMETER);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle)
{
    if (flags != FT_OPEN_BY_SERIAL_NUMBER || !arg || !handle)
        return status(FT_INVALID_PARAMETER);
    StandIn& s = standIn();
    DeviceHandle h = 0;
    const FtStatus st = s.bus.openBySerialNumber(static_cast<const char*>(arg), h);
    if (st == FT_OK) {
        *handle = reinterpret_cast<FT_HANDLE>(h);
        s.readTimeoutMs[h] = 0; // the library's default: wait for ever
    }
    return status(st);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_Close(FT_HANDLE handle)
{
    StandIn& s = standIn();
    const FtStatus st = s.bus.close(handleOf(handle));
    if (st == FT_OK)
        s.readTimeoutMs.erase(handleOf(handle));
    return status(st);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_ResetDevice(FT_HANDLE handle)
{
    return status(standIn().bus.resetDevice(handleOf(handle)));
}

// The simulated converter empties both directions at once; a purge of one direction drops both.
NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_Purge(FT_HANDLE handle, ULONG mask)
{
    if (mask == 0 || (mask & ~(FT_PURGE_RX | FT_PURGE_TX)))
        return status(FT_INVALID_PARAMETER);
    return status(standIn().bus.resetDevice(handleOf(handle)));
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                                                     UCHAR parity)
{
    StandIn& s = standIn();
    s.record("FT_SetDataCharacteristics " + std::to_string(wordLength) + " " + std::to_string(stopBits) + " " +
             std::to_string(parity));
    return status(s.bus.setDataCharacteristics(handleOf(handle), wordLength, stopBits, parity));
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetBaudRate(FT_HANDLE handle, ULONG baud)
{
    StandIn& s = standIn();
    s.record("FT_SetBaudRate " + std::to_string(baud));
    return status(s.bus.setBaudRate(handleOf(handle), baud));
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs)
{
    StandIn& s = standIn();
    const FtStatus st = s.bus.setTimeouts(handleOf(handle), readMs, writeMs);
    if (st == FT_OK)
        s.readTimeoutMs[handleOf(handle)] = readMs;
    return status(st);
}

// The simulated converter passes bytes on without a latency of its own; only the call is checked.
NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_SetLatencyTimer(FT_HANDLE handle, UCHAR ms)
{
    if (!standIn().readTimeoutMs.count(handleOf(handle)))
        return status(FT_INVALID_HANDLE);
    return ms < 2 ? status(FT_INVALID_PARAMETER) : status(FT_OK);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes)
{
    if (!rxBytes)
        return status(FT_INVALID_PARAMETER);
    std::uint32_t n = 0;
    const FtStatus st = standIn().bus.getQueueStatus(handleOf(handle), n);
    if (st == FT_OK)
        *rxBytes = n;
    return status(st);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_Write(FT_HANDLE handle, void* data, DWORD n, DWORD* written)
{
    if (!written || (!data && n))
        return status(FT_INVALID_PARAMETER);
    std::uint32_t w = 0;
    const FtStatus st = standIn().bus.write(handleOf(handle), static_cast<const std::uint8_t*>(data), n, w);
    *written = w;
    return status(st);
}

NQV_STANDIN_EXPORT FT_STATUS NQV_D2XX_CALL FT_Read(FT_HANDLE handle, void* data, DWORD n, DWORD* got)
{
    if (!got || (!data && n))
        return status(FT_INVALID_PARAMETER);
    StandIn& s = standIn();
    const DeviceHandle h = handleOf(handle);
    std::uint32_t g = 0;
    const FtStatus st = s.bus.read(h, static_cast<std::uint8_t*>(data), n, g);
    *got = g;
    const auto t = s.readTimeoutMs.find(h);
    if (st == FT_OK && g < n && t != s.readTimeoutMs.end() && t->second == 0)
        fail("FT_Read asked for " + std::to_string(n) + " bytes with the read time-out 0 while " + std::to_string(g) +
             " were waiting: FTDI's library would wait for ever");
    return status(st);
}
