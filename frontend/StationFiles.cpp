/*
 * Builds the station's two file lines, each split into a head, a name that may be shortened, and a
 * tail with the size and digest. The lines are fitted to a pixel width by shortening only the name
 * in its middle.
 */
#include "frontend/StationFiles.h"

#include "frontend/Elide.h"

#include <cstdint>

namespace nqv {

namespace {

// Commas are inserted from the right, so an insert never shifts a position still to come. For
// 1234567, i = 4 gives "1234,567" and then i = 1 gives "1,234,567". The sign is set aside first
// and put back at the end.
std::string withThousands(std::int64_t n)
{
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(std::size_t(i), ",");
    return n < 0 ? "-" + digits : digits;
}

std::string baseName(const std::string& path)
{
    // Either slash counts as a separator; a path with neither is returned whole.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string StationFilesLine::fitted(int width, const std::function<int(const std::string&)>& measure) const
{
    // The whole line measured each time: what the toolkit draws, with its kerning.
    return head + elideMiddle(name, width, [&](const std::string& n) { return measure(head + n + tail); }) + tail;
}

StationFilesLine stationFirmwareLine(const LogInputs& inputs)
{
    // The digest is cut to its first 12 characters; a shorter digest is kept whole.
    return {"", baseName(inputs.firmwareFile),
            ", " + withThousands(inputs.firmwareSize) + " bytes, SHA-256 " + inputs.firmwareSha256.substr(0, 12),
            inputs.firmwareFile};
}

StationFilesLine stationSupportLine(const LogInputs& inputs)
{
    // The word "built-in" is shown as it stands, with an empty path so it gets no tooltip; any
    // other support file shows its base name.
    const bool builtIn = inputs.support == "built-in";
    return {"support program: ", builtIn ? inputs.support : baseName(inputs.support),
            ", SHA-256 " + inputs.supportSha256.substr(0, 12), builtIn ? "" : inputs.support};
}

} // namespace nqv
