#pragma once
// --trace: a backend that passes every call through to the real one and prints, with a time stamp on
// the program's clock, every byte written and read (as a hex dump, with the line rate in force), the
// settings that change the line (with the rate the converter's chip really makes, where the backend
// knows the chip), and every call that fails. Queue polls that succeed are not shown:
// there are thousands of them.
#include "terminal/Console.h"
#include "link/Clock.h"
#include "link/DeviceBackend.h"
#include "link/ForwardingBackend.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nqv::cli {

// One hex dump line per 16 bytes: offset, bytes in hex, bytes as text ("." for the unprintable).
std::string hexDump(const std::uint8_t* data, std::size_t n, const std::string& indent);

class TraceBackend final : public ForwardingBackend {
public:
    TraceBackend(DeviceBackend& inner, Clock& clock, Console& console)
        : ForwardingBackend(inner), m_clock(clock), m_console(console)
    {}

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
    // waitForBytes, listPlaces and openByPlace pass through unprinted: waits, like queue polls, move
    // no bytes, and a station (which lists places) has no --trace.

private:
    void note(const std::string& text);
    FtStatus noteIfFailed(const char* call, FtStatus st);
    // The bytes a write or read moved (`done` of `n`), then noteIfFailed.
    FtStatus noteBytes(const char* direction, const char* call, FtStatus st, const std::uint8_t* data, std::uint32_t n,
                       std::uint32_t done);
    std::string format() const;

    Clock& m_clock;
    Console& m_console;
    std::uint32_t m_baud = 0;       // 0 until set on this handle
    std::optional<FtdiChip> m_chip; // the open converter's, where the backend lists it
    int m_wordLength = 8, m_stopBits = 0, m_parity = 0;
};

} // namespace nqv::cli
