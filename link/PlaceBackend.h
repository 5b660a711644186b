#pragma once
// A station's view of the machines: each one told apart by where it is plugged in, and each update
// given a backend of its own that sees only its machine's place. The link control and the update
// then work as they do for one machine, and the rule "exactly one NQV4" holds per place.
#include "link/DeviceBackend.h"
#include "link/ForwardingBackend.h"

#include <memory>
#include <string>
#include <vector>

namespace nqv {

class PlaceSource {
public:
    virtual ~PlaceSource() = default;

    // The converters attached now, with their places. Called by the station's own loop only.
    virtual FtStatus listPlaces(std::vector<DevicePlace>& places) = 0;
    // The converter at one place now, as DeviceBackend::findPlace; the station's loop asks it when
    // an update ends, so a source that can look at one place alone does so. By default the places
    // are listed.
    virtual FtStatus findPlace(const std::string& place, DevicePlace& found)
    {
        std::vector<DevicePlace> places;
        const FtStatus st = listPlaces(places);
        return st == FT_OK ? pickPlace(places, place, found) : st;
    }
    // A backend that sees only the converter at `place`, for one update; only that update's thread
    // uses it, and nothing in it is shared with another place's backend except what is immutable.
    virtual std::unique_ptr<DeviceBackend> backendFor(const std::string& place) = 0;
};

// A backend that shows only the converter at one place: counted as the only device while it is
// attached there, opened by its place when the link control opens it by its serial number.
// Every other call, waitForBytes among them, goes to the inner backend as it is.
class PlaceBackend final : public ForwardingBackend {
public:
    PlaceBackend(DeviceBackend& inner, std::string place);
    PlaceBackend(std::unique_ptr<DeviceBackend> inner, std::string place);

    const std::string& place() const { return m_place; }

    FtStatus countDevices(std::uint32_t& count) override;
    FtStatus serialNumberByIndex(std::uint32_t index, std::string& serial) override;
    FtStatus openBySerialNumber(const std::string& serial, DeviceHandle& handle) override;
    FtStatus listPlaces(std::vector<DevicePlace>& places) override;
    FtStatus findPlace(const std::string& place, DevicePlace& found) override;
    FtStatus openByPlace(const std::string& place, DeviceHandle& handle) override;

private:
    // The converter at our place as the inner backend finds it now (it alone, not a listing of
    // every place); false when it is not attached.
    bool lookUp(DevicePlace& found, FtStatus& status);

    std::string m_place;
    std::optional<DevicePlace> m_listed; // as of the last count: index 0 refers to it
};

} // namespace nqv
