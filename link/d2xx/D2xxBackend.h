#pragma once
// The machine's FTDI converter through FTDI's own D2XX driver library (libftd2xx.so, ftd2xx.dll),
// loaded when the program starts and called by name. The library's semantics differ from the device
// interface's in places (a read time-out of 0); this backend maps one onto the other.
#include "link/DeviceBackend.h"
#include "link/d2xx/D2xxApi.h"
#include "link/d2xx/RxEvent.h"
#include "link/d2xx/SharedLibrary.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
        std::unique_ptr<RxEvent> rxEvent; // none: the library cannot signal, waits poll
    };

    Port* portFor(DeviceHandle handle);

    Functions m_ft;
    std::unique_ptr<SharedLibrary> m_library;
    // Our own handle numbers: a handle the library never gave out is refused here, not passed on.
    std::map<DeviceHandle, Port> m_ports;
    DeviceHandle m_nextHandle = 1;
    FtStatus m_lastOpenStatus = FT_OK;
    Clock* m_clock = nullptr;
};

} // namespace nqv::d2xx
