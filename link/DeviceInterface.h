#pragma once
// The program's one door to the converter: the one open handle, the two transfer buffers and the
// error-box switch. Every call returns the backend's status (FT_OK = success) and waits no longer than
// the backend does: a read for its read time-out at most, a write until the driver has the bytes.
// While ShowErrors is on, a failed call is also reported through the error sink (the window shows it
// in a "Fehler" box); either way the caller decides what the status means. Calls that keep failing
// after a reported failure are not reported again until one succeeds.
#include "link/DeviceBackend.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace nqv {

constexpr std::uint32_t kBufferSize = 262144;

class DeviceInterface {
public:
    using ErrorSink = std::function<void(const std::string& text)>;

    explicit DeviceInterface(DeviceBackend& backend);

    void setErrorSink(ErrorSink sink) { m_errorSink = std::move(sink); }

    FtStatus countDevices(std::uint32_t& count);
    FtStatus serialNumberByIndex(std::uint32_t index, std::string& serial);
    FtStatus openBySerialNumber(const std::string& serial);
    FtStatus close();
    FtStatus resetDevice();
    FtStatus setDataCharacteristics(int wordLength, int stopBits, int parity);
    FtStatus setBaudRate(std::uint32_t baud);
    FtStatus setTimeouts(std::uint32_t readMs, std::uint32_t writeMs);
    // Updates RxQueueCount on success.
    FtStatus getQueueStatus();
    // Sends the first n bytes of TxBuffer (n is capped at the buffer size).
    FtStatus write(std::uint32_t n, std::uint32_t& written);
    // Reads up to n bytes to the start of RxBuffer; bytes beyond those read keep their contents.
    FtStatus read(std::uint32_t n, std::uint32_t& got);
    // Blocks until n bytes are waiting or `timeout` has passed, if the backend can (see
    // DeviceBackend::waitForBytes); false when it cannot and the caller must sleep instead.
    bool waitForBytes(std::uint32_t n, Duration timeout) { return m_backend.waitForBytes(m_handle, n, timeout); }

    bool isOpen() const { return m_handle != 0; }

    // Left unset when made: zeroing half a megabyte for every update is a station's largest cost,
    // and no caller reads past the bytes its own read or copy put there.
    std::array<std::uint8_t, kBufferSize> TxBuffer;
    std::array<std::uint8_t, kBufferSize> RxBuffer;
    std::uint32_t RxQueueCount = 0;
    bool ShowErrors = true;

private:
    FtStatus report(const char* operation, FtStatus status);

    DeviceBackend& m_backend;
    DeviceHandle m_handle = 0;
    ErrorSink m_errorSink;
    bool m_failureShown = false; // a box is out for the failure still going on
};

} // namespace nqv
