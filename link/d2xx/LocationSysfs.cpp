// Linux: the sysfs folder of the socket a location id stands for, where it holds the converter.
#include "link/d2xx/Location.h"

#include <fstream>

namespace nqv::d2xx {

namespace {

// The first line of a sysfs attribute, without its line end; nothing when it cannot be read.
std::optional<std::string> attribute(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The sysfs folder of the socket, where it holds an FTDI converter with this serial number.
std::optional<std::filesystem::path> converterFolder(DWORD locationId, const std::optional<std::string>& serial,
                                                     const std::filesystem::path& sysRoot)
{
    const auto name = usbPortPath(locationId);
    if (!name || sysRoot.empty())
        return std::nullopt;
    const std::filesystem::path folder = sysRoot / "bus" / "usb" / "devices" / *name;
    // The library's numbering is its own: the folder counts only when it holds an FTDI converter
    // with this serial number, so that a guess never names another device's socket.
    const auto vendor = attribute(folder / "idVendor");
    if (!vendor || *vendor != "0403")
        return std::nullopt;
    if (serial) {
        const auto there = attribute(folder / "serial");
        // The list holds at most 15 characters of it: a longer one counts by its first 15.
        const bool cut = serial->size() == kInfoSerialBufferSize - 1;
        if (!there || (cut ? there->substr(0, serial->size()) : *there) != *serial)
            return std::nullopt;
    }
    return folder;
}

} // namespace

std::string locationLabel(DWORD locationId, const std::optional<std::string>& serial,
                          const std::filesystem::path& sysRoot)
{
    const std::string shown = "location " + locationText(locationId);
    const auto folder = converterFolder(locationId, serial, sysRoot);
    return folder ? shown + " (" + folder->string() + ")" : shown;
}

std::string locationConverter(DWORD locationId, const std::optional<std::string>& serial,
                              const std::filesystem::path& sysRoot)
{
    const auto folder = converterFolder(locationId, serial, sysRoot);
    if (!folder)
        return {};
    const auto devnum = attribute(*folder / "devnum");
    return devnum && !devnum->empty() ? "usb " + *devnum : std::string();
}

} // namespace nqv::d2xx
