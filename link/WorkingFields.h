#pragma once
// The working fields shared by the link control, the update and both front ends.
#include <cstdint>
#include <string>
#include <vector>

namespace nqv {

enum LinkStateValue : std::int32_t {
    lsSearching = 0, // no machine open; discovery runs on every tick
    lsLost = 1,      // the link check failed; the device is being closed
    lsConnected = 2, // one machine open and answering; watched on every tick
    lsResetting = 3, // reset handshake under way
    lsUploading = 4, // loader steps under way
    lsFault = 5,     // closing failed, or the first status query after opening; the timer stops acting
};

struct WorkingFields {
    // The firmware file as read for step 2, handed on from there as a span of its bytes.
    std::vector<std::uint8_t> UploadData;
    std::string BinFileName;
    std::string HexFileName;
    std::int32_t HwVersion = 0;
    bool BootMode7 = false;
    std::int32_t ErrorCode = 0;
    std::int32_t LinkState = lsSearching;
};

} // namespace nqv
