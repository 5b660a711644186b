#pragma once
// Where a converter is plugged in, as FTDI's library tells it: a location id, one hexadecimal digit
// a level of the USB tree, the bus (host controller) first and then the port on each hub down to the
// converter. So 0x142 is bus 1, port 4 of the root hub, port 2 of the hub there: the socket that the
// Linux kernel calls 1-4.2. The shown text names the id, and on Linux the sysfs folder of that socket
// where it holds an FTDI converter (LocationSysfs.cpp; LocationNone.cpp elsewhere).
#include "link/d2xx/D2xxApi.h"

#include <filesystem>
#include <optional>
#include <string>

namespace nqv::d2xx {

// "0x142": the form a place is known by (its key) and the form FTDI's tools show.
std::string locationText(DWORD locationId);
// The location id of a text in locationText's form, also in lower case or with leading zeros (as a
// person may type it); nothing for any other text, and for 0, which is no place.
std::optional<DWORD> parseLocationText(const std::string& text);

// The kernel's name of the USB port path the id stands for ("1-4.2"), or nothing when the id is
// none: fewer than two digits, or a 0 digit (buses and ports count from 1).
std::optional<std::string> usbPortPath(DWORD locationId);

// How to show the place to a person: "location 0x142", followed on Linux by the converter's sysfs
// folder when <sysRoot>/bus/usb/devices/<port path> is an FTDI device whose serial number (when
// `serial` is known) is that one; otherwise the id alone, as the folder would then name another
// device.
std::string locationLabel(DWORD locationId, const std::optional<std::string>& serial,
                          const std::filesystem::path& sysRoot);

// What tells the converter at the socket from the next one plugged in there, which FTDI's list
// cannot (a new plug-in has the same location id, serial number and flags): on Linux "usb N", the USB
// device number the kernel gives every plug-in anew, read from the folder locationLabel names; ""
// where it is not known (another system, another device's folder, none).
std::string locationConverter(DWORD locationId, const std::optional<std::string>& serial,
                              const std::filesystem::path& sysRoot);

} // namespace nqv::d2xx
