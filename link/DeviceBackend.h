#pragma once
// What a backend must do to stand in for the FTDI driver library: the call set the program relies on,
// each returning a status (FT_OK = success). Backends: the simulated bus (sim/), the Linux ftdi_sio
// tty (link/linux/) and FTDI's own library bound at run time (link/d2xx/). Buffers and the error-box
// switch live one level up, in DeviceInterface.
#include "link/Clock.h"
#include "link/FtStatus.h"
#include "link/FtdiRate.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nqv {

using DeviceHandle = std::uintptr_t; // 0 = none

// A process that holds a converter's port open.
struct PortHolder {
    int pid = 0;
    std::string name; // its command name; empty: not known
    bool operator==(const PortHolder&) const = default;
};

// "PID 4242 (minicom)", several joined with ", ".
inline std::string holdersText(const std::vector<PortHolder>& holders)
{
    std::string text;
    for (const PortHolder& h : holders) {
        text += (text.empty() ? "PID " : ", PID ") + std::to_string(h.pid);
        if (!h.name.empty())
            text += " (" + h.name + ")";
    }
    return text;
}

// One attached converter and where it is plugged in. The place stays the same while the converter
// stays in the same socket, and differs between sockets, so a station tells machines apart by it
// (every machine's converter has the same serial number).
struct DevicePlace {
    std::string place;
    std::optional<std::string> serial; // none: cannot be read
    std::string label;                 // how to show the place to a person; empty: the place itself
    bool busy = false;                 // open in another program: not to be opened until it is free
    // What tells this converter from the next one plugged in at the same place (its device node and
    // USB device number, which a new plug-in changes); empty: not known.
    std::string converter{};
    std::string description{}; // what the converter calls itself; empty: not known
    // The processes seen holding its port (where the system lets us look). An open of a port held
    // this way fails at once, with their names.
    std::vector<PortHolder> holders{};
    std::optional<FtdiChip> chip{};           // none: not known
    std::optional<std::uint16_t> bcdDevice{}; // the USB device's release number, where it was read
    // Named by --port: an update takes it for the machine's whatever `serial` says, which is only
    // what could be read (none for a port without a USB converter behind it).
    bool named = false;
    const std::string& shown() const { return label.empty() ? place : label; }
    bool operator==(const DevicePlace&) const = default;
};

// The entry for `place` in a listing, moved to `found`; FT_DEVICE_NOT_FOUND when it has none.
inline FtStatus pickPlace(std::vector<DevicePlace>& places, const std::string& place, DevicePlace& found)
{
    for (DevicePlace& p : places) {
        if (p.place == place) {
            found = std::move(p);
            return FT_OK;
        }
    }
    return FT_DEVICE_NOT_FOUND;
}

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;

    virtual FtStatus countDevices(std::uint32_t& count) = 0;
    // On success `serial` holds the serial number (at most 15 characters, as the driver's 16-byte buffer).
    virtual FtStatus serialNumberByIndex(std::uint32_t index, std::string& serial) = 0;
    virtual FtStatus openBySerialNumber(const std::string& serial, DeviceHandle& handle) = 0;
    virtual FtStatus close(DeviceHandle handle) = 0;
    // Empties the converter's transmit and receive queues.
    virtual FtStatus resetDevice(DeviceHandle handle) = 0;
    // wordLength 7 or 8; stopBits 0 = one, 2 = two; parity 0 = none, 1 odd, 2 even, 3 mark, 4 space.
    virtual FtStatus setDataCharacteristics(DeviceHandle handle, int wordLength, int stopBits, int parity) = 0;
    virtual FtStatus setBaudRate(DeviceHandle handle, std::uint32_t baud) = 0;
    // A read returns when all requested bytes have come or readMs has passed; readMs 0 returns at once
    // with what is waiting. A write returns when every byte is handed to the driver or writeMs has
    // passed (`written` tells how many went; running out of time is no failure). With writeMs 0 a
    // write has no time-out of its own, but a backend may still fail it when the driver takes nothing
    // for a long time (a dead device).
    virtual FtStatus setTimeouts(DeviceHandle handle, std::uint32_t readMs, std::uint32_t writeMs) = 0;
    virtual FtStatus getQueueStatus(DeviceHandle handle, std::uint32_t& rxCount) = 0;
    virtual FtStatus write(DeviceHandle handle, const std::uint8_t* data, std::uint32_t n, std::uint32_t& written) = 0;
    virtual FtStatus read(DeviceHandle handle, std::uint8_t* data, std::uint32_t n, std::uint32_t& got) = 0;

    // Optional: returns once at least n bytes are waiting to be read or `timeout` has passed, whichever
    // is first, so that a wait for the machine ends when its bytes come rather than at a fixed tick. It
    // may return early (a lost device, a signal): callers look at the queue again. False means the
    // backend cannot tell when bytes come, and the caller lets the time pass on its clock instead.
    virtual bool waitForBytes(DeviceHandle handle, std::uint32_t n, Duration timeout)
    {
        (void)handle;
        (void)n;
        (void)timeout;
        return false;
    }
    // The attached converters with their places, in a stable order; FT_NOT_SUPPORTED from a backend
    // that cannot tell places apart.
    virtual FtStatus listPlaces(std::vector<DevicePlace>& places)
    {
        places.clear();
        return FT_NOT_SUPPORTED;
    }
    // The converter at `place` now, as listPlaces would list it, except that its label and
    // description (which only show it) may be left empty; FT_DEVICE_NOT_FOUND when none is there.
    // An update asks it of its own place on every look, so a backend that can look at one place
    // without listing them all does so; by default the places are listed.
    virtual FtStatus findPlace(const std::string& place, DevicePlace& found)
    {
        std::vector<DevicePlace> places;
        const FtStatus st = listPlaces(places);
        return st == FT_OK ? pickPlace(places, place, found) : st;
    }
    // Opens the converter at `place` (as listPlaces names it).
    virtual FtStatus openByPlace(const std::string& /*place*/, DeviceHandle& handle)
    {
        handle = 0;
        return FT_NOT_SUPPORTED;
    }
};

} // namespace nqv
