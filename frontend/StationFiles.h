#pragma once
// The station's lines about the files that go out: "firmware.hex, 17,293 bytes, SHA-256
// 1a2b3c4d5e6f" and "support program: built-in, SHA-256 ...". What an operator checks is the size
// and the digest, so a line too long for its window loses the middle of the name, never its end.
#include "outputs/UpdateLog.h"

#include <functional>
#include <string>

namespace nqv {

struct StationFilesLine {
    std::string head; // before the name
    std::string name; // the part that may be shortened
    std::string tail; // after it: the size and the digest
    std::string path; // the whole path, for a tooltip; "" for the built-in image

    std::string text() const { return head + name + tail; }
    // The line as it fits in `width` pixels (as `measure` counts them): the name shortened in its
    // middle, the head and the tail whole. When they alone do not fit, the line is cut at its end.
    std::string fitted(int width, const std::function<int(const std::string&)>& measure) const;
};

StationFilesLine stationFirmwareLine(const LogInputs& inputs);
StationFilesLine stationSupportLine(const LogInputs& inputs);

} // namespace nqv
