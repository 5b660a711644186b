#pragma once
// A station's view of the machines: each one told apart by where it is plugged in, and each update
// given a backend of its own that sees only its machine's place. The link control and the update
// then work as they do for one machine, and the rule "exactly one NQV4" holds per place.
#include "link/DeviceBackend.h"

#include <memory>
#include <string>
#include <vector>

namespace nqv {

class PlaceSource {
public:
    virtual ~PlaceSource() = default;

    // The converters attached now, with their places. Called by the station's own loop only.
    virtual FtStatus listPlaces(std::vector<DevicePlace>& places) = 0;
    // A backend that sees only the converter at `place`, for one update; only that update's thread
    // uses it, and nothing in it is shared with another place's backend except what is immutable.
    virtual std::unique_ptr<DeviceBackend> backendFor(const std::string& place) = 0;
};

// A backend that shows only the converter at one place: counted as the only device while it is
// attached there, opened by its place when the link control opens it by its serial number.
class PlaceBackend final : public DeviceBackend {
public:
    PlaceBackend(DeviceBackend& inner, std::string place);
    PlaceBackend(std::unique_ptr<DeviceBackend> inner, std::string place);

    const std::string& place() const { return m_place; }

    FtStatus countDevices(std::uint32_t& count) override;
    FtStatus serialNumberByIndex(std::uint32_t index, std::string& serial) override;
    FtStatus openBySerialNumber(const std::string& serial, DeviceHandle& handle) override;
    FtStatus close(DeviceHandle handle) override { return m_inner.close(handle); }
    FtStatus resetDevice(DeviceHandle handle) override { return m_inner.resetDevice(handle); }
    FtStatus setDataCharacteristics(DeviceHandle handle, int wordLength, int stopBits, int parity) override
    {
        return m_inner.setDataCharacteristics(handle, wordLength, stopBits, parity);
    }
    FtStatus setBaudRate(DeviceHandle handle, std::uint32_t baud) override { return m_inner.setBaudRate(handle, baud); }
    FtStatus setTimeouts(DeviceHandle handle, std::uint32_t readMs, std::uint32_t writeMs) override
    {
        return m_inner.setTimeouts(handle, readMs, writeMs);
    }
    FtStatus getQueueStatus(DeviceHandle handle, std::uint32_t& rxCount) override
    {
        return m_inner.getQueueStatus(handle, rxCount);
    }
    FtStatus write(DeviceHandle handle, const std::uint8_t* data, std::uint32_t n, std::uint32_t& written) override
    {
        return m_inner.write(handle, data, n, written);
    }
    FtStatus read(DeviceHandle handle, std::uint8_t* data, std::uint32_t n, std::uint32_t& got) override
    {
        return m_inner.read(handle, data, n, got);
    }
    bool waitForBytes(DeviceHandle handle, std::uint32_t n, Duration timeout) override
    {
        return m_inner.waitForBytes(handle, n, timeout);
    }
    FtStatus listPlaces(std::vector<DevicePlace>& places) override;
    FtStatus openByPlace(const std::string& place, DeviceHandle& handle) override;

private:
    // The converter at our place as the inner backend lists it now; false when it is not attached.
    bool lookUp(DevicePlace& found, FtStatus& status);

    std::unique_ptr<DeviceBackend> m_owned;
    DeviceBackend& m_inner;
    std::string m_place;
    std::optional<DevicePlace> m_listed; // as of the last count: index 0 refers to it
};

} // namespace nqv
