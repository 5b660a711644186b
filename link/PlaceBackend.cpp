#include "link/PlaceBackend.h"

#include "link/Machine.h"

namespace nqv {

PlaceBackend::PlaceBackend(DeviceBackend& inner, std::string place)
    : ForwardingBackend(inner), m_place(std::move(place))
{}

PlaceBackend::PlaceBackend(std::unique_ptr<DeviceBackend> inner, std::string place)
    : ForwardingBackend(std::move(inner)), m_place(std::move(place))
{}

bool PlaceBackend::lookUp(DevicePlace& found, FtStatus& status)
{
    status = m_inner.findPlace(m_place, found);
    if (status == FT_DEVICE_NOT_FOUND)
        status = FT_OK; // not attached: no failure of the backend
    if (status != FT_OK || found.place != m_place)
        return false;
    // A port named by --port is the machine's, whatever serial number can be read there.
    if (found.named)
        found.serial = std::string(kMachineSerial);
    return true;
}

FtStatus PlaceBackend::countDevices(std::uint32_t& count)
{
    DevicePlace found;
    FtStatus st = FT_OK;
    m_listed.reset();
    if (lookUp(found, st))
        m_listed = std::move(found);
    count = m_listed ? 1 : 0;
    return st;
}

FtStatus PlaceBackend::serialNumberByIndex(std::uint32_t index, std::string& serial)
{
    if (index != 0 || !m_listed)
        return FT_DEVICE_NOT_FOUND;
    if (!m_listed->serial)
        return FT_OTHER_ERROR;
    serial = *m_listed->serial;
    return FT_OK;
}

FtStatus PlaceBackend::openBySerialNumber(const std::string& serial, DeviceHandle& handle)
{
    handle = 0;
    DevicePlace found;
    FtStatus st = FT_OK;
    if (!lookUp(found, st))
        return st == FT_OK ? FT_DEVICE_NOT_FOUND : st;
    // The converter at our place must carry the serial number asked for (the driver's 15 characters).
    if (serial.empty() || !found.serial || (*found.serial != serial && found.serial->substr(0, 15) != serial))
        return FT_DEVICE_NOT_FOUND;
    // Held by another program: an open could only fail (and a driver may take its time to say so).
    // Discovery looks again at its next tick, once a second.
    if (found.busy)
        return FT_DEVICE_NOT_OPENED;
    return m_inner.openByPlace(m_place, handle);
}

FtStatus PlaceBackend::listPlaces(std::vector<DevicePlace>& places)
{
    places.clear();
    DevicePlace found;
    FtStatus st = FT_OK;
    if (lookUp(found, st))
        places.push_back(std::move(found));
    return st;
}

FtStatus PlaceBackend::findPlace(const std::string& place, DevicePlace& found)
{
    if (place != m_place)
        return FT_DEVICE_NOT_FOUND;
    FtStatus st = FT_OK;
    if (lookUp(found, st))
        return FT_OK;
    return st == FT_OK ? FT_DEVICE_NOT_FOUND : st;
}

FtStatus PlaceBackend::openByPlace(const std::string& place, DeviceHandle& handle)
{
    handle = 0;
    if (place != m_place)
        return FT_DEVICE_NOT_FOUND;
    return m_inner.openByPlace(place, handle);
}

} // namespace nqv
