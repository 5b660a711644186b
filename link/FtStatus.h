#pragma once
// Status codes of the device calls, numbered as the FTDI driver library numbers them so that a status
// in an error box means the same to a service engineer as in FTDI's documentation.
#include <cstdint>
#include <string>

namespace nqv {

enum FtStatus : int {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_NOT_SUPPORTED = 17,
    FT_OTHER_ERROR = 18,
};

std::string statusName(FtStatus status);

} // namespace nqv
