#pragma once
// The machine's FTDI converter through FTDI's own D2XX driver library (libftd2xx.so, ftd2xx.dll),
// loaded when the program starts and called by name. The library's semantics differ from the device
// interface's in places (a read time-out of 0); this backend maps one onto the other.
#include "link/DeviceBackend.h"
#include "link/d2xx/D2xxApi.h"
#include "link/d2xx/RxEvent.h"
#include "link/d2xx/SharedLibrary.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nqv::d2xx {

// Finds each function of the table by its exported name ("FT_Read", ...). Returns the names that
// `lookup` did not find; empty when the table is complete.
std::vector<std::string> bindFunctions(const std::function<AnyFunction(const char* name)>& lookup, Functions& table);

// What the user reads when the library cannot be loaded (`reason`: the system's words), or lacks
// functions the program needs.
std::string missingLibraryText(const std::string& fileName, const std::string& reason);
std::string missingFunctionsText(const std::string& fileName, const std::vector<std::string>& names);

// The library's own time-outs, which are never 0 (there, 0 means "wait for ever"):
// while the device interface's read time-out is 0 no read asks for more than is waiting, so this
// bound is never reached; it only keeps even those reads from waiting without end.
inline constexpr std::uint32_t kIdleReadTimeoutMs = 100;
// A write without a time-out of its own gives up when the library takes no byte for this long. With
// no flow control the converter always drains at the line rate, so only a dead device stalls.
inline constexpr std::uint32_t kWriteStallTimeoutMs = 10'000;
// The converter sends what it has received after this many milliseconds at the latest (FTDI's
// default is 16). A short answer, such as the four bytes of the probe, comes sooner.
inline constexpr unsigned char kLatencyTimerMs = 2;
// Without the library's event: how often a wait for bytes asks the library how many are waiting.
// The converter passes bytes on no sooner than its latency timer, so polling faster would find
// nothing new.
inline constexpr Duration kQueuePollInterval = 1ms;
// More entries than this in FTDI's device-information list are taken to be a fault of the library.
inline constexpr DWORD kMaxListedDevices = 256;

// One entry of FTDI's device-information list.
struct DeviceInfoEntry {
    DWORD flags = 0;
    DWORD type = 0;       // the chip, by FTDI's numbering
    DWORD id = 0;         // vendor id in the high 16 bits, product id in the low 16
    DWORD locationId = 0; // 0: not known
    std::string serial;   // the text up to the first NUL within 16 bytes; empty: none given
    std::string description;
    bool opened() const { return (flags & FT_FLAGS_OPENED) != 0; }
};
// With the event: the longest a wait sleeps on it before looking at the queue again, for a signal
// that came just before the wait began (a condition variable keeps none).
inline constexpr Duration kEventRecheck = 50ms;
// Below this, sleeping out the missing bytes' line time saves no wake-up over the event.
inline constexpr Duration kShortestLineSleep = 2ms;

class D2xxBackend final : public DeviceBackend {
public:
    // Loads FTDI's library and finds its functions. On failure returns nullptr and sets `problem` to
    // a text that names what is missing and what to install.
    static std::unique_ptr<D2xxBackend> load(std::string& problem);

    // Over a complete table of functions; `library` (when given) stays loaded while the backend lives.
    explicit D2xxBackend(const Functions& functions, std::unique_ptr<SharedLibrary> library = nullptr);
    ~D2xxBackend() override;
    D2xxBackend(const D2xxBackend&) = delete;
    D2xxBackend& operator=(const D2xxBackend&) = delete;

    FtStatus countDevices(std::uint32_t& count) override;
    FtStatus serialNumberByIndex(std::uint32_t index, std::string& serial) override;
    FtStatus openBySerialNumber(const std::string& serial, DeviceHandle& handle) override;
    FtStatus close(DeviceHandle handle) override;
    FtStatus resetDevice(DeviceHandle handle) override;
    FtStatus setDataCharacteristics(DeviceHandle handle, int wordLength, int stopBits, int parity) override;
    FtStatus setBaudRate(DeviceHandle handle, std::uint32_t baud) override;
    FtStatus setTimeouts(DeviceHandle handle, std::uint32_t readMs, std::uint32_t writeMs) override;
    FtStatus getQueueStatus(DeviceHandle handle, std::uint32_t& rxCount) override;
    FtStatus write(DeviceHandle handle, const std::uint8_t* data, std::uint32_t n, std::uint32_t& written) override;
    FtStatus read(DeviceHandle handle, std::uint8_t* data, std::uint32_t n, std::uint32_t& got) override;
    // Sleeps the missing bytes' line time, then until the library's event (FT_SetEventNotification)
    // says bytes came; where the library has none, polls its queue every kQueuePollInterval. Only
    // with a clock (setWaitClock); without one the caller sleeps its own slices.
    bool waitForBytes(DeviceHandle handle, std::uint32_t n, Duration timeout) override;
    // Places are location ids (locationText: "0x142"), each shown with locationLabel. A converter
    // whose list entry says it is open, and that no backend sharing this one's library opened, is
    // busy. Entries without a location id are left out, as is a second entry with the same id.
    FtStatus listPlaces(std::vector<DevicePlace>& places) override;
    // The library lists its converters all at once; only the entry of `place` is made a place
    // (and labelled).
    FtStatus findPlace(const std::string& place, DevicePlace& found) override;
    // FT_OpenEx with FT_OPEN_BY_LOCATION; FT_DEVICE_NOT_FOUND for a place listPlaces never names.
    FtStatus openByPlace(const std::string& place, DeviceHandle& handle) override;

    // FTDI's device-information list as it is now. An entry the library cannot give (the converter
    // went between building the list and reading it) is left out.
    FtStatus deviceInfoList(std::vector<DeviceInfoEntry>& entries);
    // Another backend over the same library, for one place of a station: handles of its own, so that
    // it belongs to one thread, while building and reading FTDI's device list (one per process) and
    // opening are serialised with every backend made from this one. The library stays loaded while
    // any of them lives; the wait clock and the sysfs root are taken over.
    std::unique_ptr<D2xxBackend> sibling() const;
    // Where listPlaces looks for the sysfs folder of a location (Linux); empty: nowhere. Set it
    // before making siblings.
    void setSysfsRoot(std::filesystem::path root) { m_shared->sysRoot = std::move(root); }

    // The clock waits for bytes sleep on.
    void setWaitClock(Clock& clock) { m_clock = &clock; }

    // The status of the last FT_OpenEx; FT_OK before the first.
    FtStatus lastOpenStatus() const { return m_lastOpenStatus; }

private:
    struct Port {
        FT_HANDLE ft = nullptr;
        std::uint32_t readMs = 0; // as the device interface set them
        std::uint32_t writeMs = 0;
        std::uint32_t baud = 0; // as last set; 0: not known
        int bitsPerByte = 10;
        std::optional<DWORD> location = std::nullopt;      // opened by location
        std::optional<UCHAR> latencyBefore = std::nullopt; // the latency timer as found, put back at the close
        std::unique_ptr<RxEvent> rxEvent;                  // none: the library cannot signal, waits poll
    };
    // What the backends of one library share (see sibling()).
    struct Shared {
        std::mutex listMutex;          // held while the device list is built and read, and for opens
        std::set<DWORD> openLocations; // opened here or by a sibling; under listMutex
        std::filesystem::path sysRoot = "/sys";
    };

    D2xxBackend(const Functions& functions, std::shared_ptr<SharedLibrary> library, std::shared_ptr<Shared> shared);
    // Takes an open library handle into m_ports, as both opens do.
    DeviceHandle adopt(FT_HANDLE ft);
    // The list, and the locations opened through this library as they were when it was built.
    FtStatus readList(std::vector<DeviceInfoEntry>& entries, std::set<DWORD>& ours);
    // The place an entry of that list names.
    DevicePlace placeOf(const DeviceInfoEntry& e, const std::set<DWORD>& ours) const;

    Port* portFor(DeviceHandle handle);
    // Gives the latency timer back as it was found, then closes.
    FT_STATUS closePort(const Port& port);

    Functions m_ft;
    std::shared_ptr<SharedLibrary> m_library;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    // Our own handle numbers: a handle the library never gave out is refused here, not passed on.
    std::map<DeviceHandle, Port> m_ports;
    DeviceHandle m_nextHandle = 1;
    FtStatus m_lastOpenStatus = FT_OK;
    Clock* m_clock = nullptr;
};

} // namespace nqv::d2xx
