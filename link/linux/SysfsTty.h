#pragma once
// Which serial devices sit on FTDI converters, read from sysfs: /sys/class/tty/<name>/device leads to
// the port, and walking up from it the first folder with an idVendor file is the USB device, whose
// "serial" file holds the serial number from the converter's EEPROM. Each call reads the real file
// system, or the FileTree given to it.
#include "link/linux/FileTree.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nqv {

inline constexpr std::uint16_t kFtdiVendorId = 0x0403;

struct TtyDeviceRecord {
    std::string ttyName;                   // "ttyUSB0": the node's name under /dev
    std::optional<std::uint16_t> vendorId; // none: no USB device above the port
    std::optional<std::string>
        serial; // none: the converter has no (or an empty) serial number; kept exactly, blanks and all
    bool operator==(const TtyDeviceRecord&) const = default;
};

// A tty's record with the USB device folder its vendor file was read from (canonical, as below).
struct TtyDevice {
    TtyDeviceRecord record;
    std::optional<std::filesystem::path> usbFolder;
};

// One /sys/class/tty/<name> folder; nothing for a tty without a device behind it (virtual consoles,
// pseudo-terminals).
std::optional<TtyDeviceRecord> readTtyFolder(const std::filesystem::path& ttyFolder);
std::optional<TtyDevice> readTtyDevice(const FileTree& files, const std::filesystem::path& ttyFolder);

// The USB device above the port of /sys/class/tty/<name> (the folder with idVendor), as a canonical
// path: it names the socket the converter is plugged into (bus and hub ports), so it stays the same
// when the same converter comes back and differs between sockets. Nothing for a tty without one.
std::optional<std::filesystem::path> usbDeviceFolder(const std::filesystem::path& ttyFolder);
std::optional<std::filesystem::path> usbDeviceFolder(const FileTree& files, const std::filesystem::path& ttyFolder);

// Every tty of <sysRoot>/class/tty with a device behind it, in natural order of the names.
std::vector<TtyDeviceRecord> scanTtys(const std::filesystem::path& sysRoot);
std::vector<TtyDevice> scanTtys(const FileTree& files, const std::filesystem::path& sysRoot);

// Only the FTDI converters among them, in the same order.
std::vector<TtyDeviceRecord> ftdiConverters(const std::filesystem::path& sysRoot);
std::vector<TtyDevice> ftdiConverters(const FileTree& files, const std::filesystem::path& sysRoot);

// "ttyUSB2" before "ttyUSB10": runs of digits compare by value.
bool naturalLess(std::string_view a, std::string_view b);

} // namespace nqv
