/*
 * Converts FTDI location ids to and from the "0x142" text a place is keyed by, and reads an id's
 * hexadecimal digits, most significant first, as the kernel's USB port path.
 */
#include "link/d2xx/Location.h"

#include <charconv>
#include <vector>

namespace nqv::d2xx {

std::string locationText(DWORD locationId)
{
    char digits[16];
    // to_chars writes the digits in lower case and without a prefix; the loop below upper-cases
    // them, so 0xab becomes "0xAB" and 0x142 stays "0x142".
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, locationId, 16);
    std::string text = "0x";
    for (const char* p = digits; p != end; ++p)
        text.push_back(*p >= 'a' && *p <= 'f' ? char(*p - 'a' + 'A') : *p);
    return text;
}

std::optional<DWORD> parseLocationText(const std::string& text)
{
    // "0x" or "0X" and one to eight hexadecimal digits, of either case, as a person may type it.
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    DWORD v = 0;
    const char* const first = text.data() + 2;
    const char* const last = text.data() + text.size();
    // The length check above allows at most eight digits; from_chars reports a larger value as out
    // of range, and any sign or stray character leaves `end` short of `last`.
    const auto [end, ec] = std::from_chars(first, last, v, 16);
    if (ec != std::errc() || end != last || v == 0)
        return std::nullopt;
    return v;
}

std::optional<std::string> usbPortPath(DWORD locationId)
{
    std::vector<unsigned> levels; // most significant digit first
    // Trace for 0x142: the leading zero digits are skipped, the levels come out as 1, 4, 2, and
    // the path is "1-4.2". For 0x1042 the 0 after the first digit gives nothing.
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned digit = (locationId >> shift) & 0xF;
        if (levels.empty() && digit == 0)
            continue; // leading zeros
        if (digit == 0)
            return std::nullopt;
        levels.push_back(digit);
    }
    // A single digit names only a bus, with no port under it.
    if (levels.size() < 2)
        return std::nullopt;
    std::string path = std::to_string(levels[0]) + "-" + std::to_string(levels[1]);
    for (std::size_t i = 2; i < levels.size(); ++i)
        path += "." + std::to_string(levels[i]);
    return path;
}

} // namespace nqv::d2xx
