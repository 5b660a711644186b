/*
 * Splits the text at line feeds, strips each line's trailing blanks, carriage returns and 0x1A,
 * skips empty lines, and returns the first line that is too long, is not a colon with hexadecimal
 * digit pairs, has a wrong count or checksum, has an unknown type or a length unfit for it, or
 * comes after the end-of-file record.
 */
#include "IntelHexModel.h"
#include "upload/IntelHex.h"

#include <regex>
#include <sstream>
#include <vector>

namespace nqv::fuzz {

std::optional<std::size_t> intelHexModel(const std::string& text)
{
    // Lines are what lies between line feeds; a last one without its line feed counts.
    std::vector<std::string> lines;
    std::size_t at = 0;
    // "a\nb" yields "a" here and leaves at at 2, so "b" is added below; "a\n" yields only "a".
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    if (at < text.size())
        lines.push_back(text.substr(at));

    static const std::regex record("^:([0-9A-Fa-f]{2})+$");
    static const std::regex trailingBlanks("[ \t\r\x1A]+$");
    bool ended = false;
    std::size_t lastRecord = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t number = i + 1;
        // A line longer than any record is refused before its end is seen.
        if (lines[i].size() > IntelHexCheck::kLongestLine)
            return number;
        const std::string line = std::regex_replace(lines[i], trailingBlanks, "");
        if (line.empty())
            continue;
        if (ended || !std::regex_match(line, record))
            return number;
        std::vector<unsigned> bytes;
        for (std::size_t d = 1; d < line.size(); d += 2)
            bytes.push_back(unsigned(std::stoul(line.substr(d, 2), nullptr, 16)));
        unsigned sum = 0;
        for (const unsigned b : bytes)
            sum += b;
        // Bytes are count, two address bytes, type, data and checksum, so ":00000001FF" passes:
        // count 0 equals 5 - 5, and 1 + 0xFF is 256.
        if (bytes.size() < 5 || bytes[0] != bytes.size() - 5 || sum % 256 != 0)
            return number;
        const unsigned type = bytes[3], count = bytes[0];
        const bool lengthFits = type == 0 || (type == 1 && count == 0) || ((type == 2 || type == 4) && count == 2) ||
            ((type == 3 || type == 5) && count == 4);
        if (type > 5 || !lengthFits)
            return number;
        ended = type == 1;
        lastRecord = number;
    }
    if (!ended)
        return lastRecord == 0 ? 1 : lastRecord;
    return std::nullopt;
}

} // namespace nqv::fuzz
