#include "upload/IntelHex.h"

#include "upload/Shown.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace nqv {

namespace {

enum RecordType : unsigned { kData = 0, kEndOfFile = 1, kLastKnownType = 5 };

// The data bytes each type but data holds: end of file none, the two address records two, the two
// start address records four.
constexpr std::array<int, kLastKnownType + 1> kTypeLength{-1, 0, 2, 4, 2, 4};

std::string hexByte(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The DOS end-of-text mark (0x1A) too, which old tools leave at the end of a file.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\x1A'; }

std::string_view withoutTrailingBlanks(std::string_view line)
{
    while (!line.empty() && isBlank(line.back()))
        line.remove_suffix(1);
    return line;
}

// The line's characters: a record's start and its digits.
std::optional<std::string> checkCharacters(std::string_view line)
{
    if (line.front() != ':')
        return "not a record: a record begins with \":\", this line with " + shown(line.substr(0, 1), ShownAs::Bytes);
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (digitValue(line[i]) < 0)
            return shown(line.substr(i, 1), ShownAs::Bytes) + " at column " + std::to_string(i + 1) +
                " is not a hexadecimal digit";
    }
    return std::nullopt;
}

// One record, its blanks at the end taken off and its characters checked; on success `type` holds
// its record type.
std::optional<std::string> checkRecord(std::string_view line, unsigned& type)
{
    const std::string_view digits = line.substr(1);
    if (digits.size() % 2 != 0)
        return "an odd number of hexadecimal digits (" + std::to_string(digits.size()) + ")";
    const std::size_t size = digits.size() / 2;
    const auto byteAt = [&](std::size_t i) {
        return unsigned(digitValue(digits[2 * i]) * 16 + digitValue(digits[2 * i + 1]));
    };
    // Byte count, two of address, type, checksum.
    if (size < 5)
        return "too short for a record (" + std::to_string(size) + " bytes, a record has 5 at least)";
    const std::size_t count = byteAt(0);
    if (size - 5 != count)
        return "the byte count says " + std::to_string(count) + " data bytes, the record holds " +
            std::to_string(size - 5);
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < size; ++i)
        sum += byteAt(i);
    const unsigned wanted = (0x100u - (sum & 0xFFu)) & 0xFFu;
    if (byteAt(size - 1) != wanted)
        return "checksum " + hexByte(byteAt(size - 1)) + ", the record's bytes need " + hexByte(wanted);
    type = byteAt(3);
    if (type > kLastKnownType)
        return "unknown record type " + hexByte(type);
    if (type != kData && int(count) != kTypeLength[type])
        return "a record of type " + hexByte(type) + " holds " + std::to_string(kTypeLength[type]) +
            " data bytes, this one " + std::to_string(count);
    return std::nullopt;
}

} // namespace

bool IntelHexCheck::add(std::span<const std::uint8_t> bytes)
{
    for (const std::uint8_t byte : bytes) {
        if (m_problem)
            return false;
        if (byte == '\n') {
            endLine();
            continue;
        }
        m_line.push_back(char(byte));
        if (m_line.size() > kLongestLine) {
            // Said now: a file of no lines at all would otherwise be read to its end first.
            const std::string_view line = m_line;
            std::optional<std::string> what = checkCharacters(line);
            m_problem =
                HexProblem{m_lineNumber,
                           what ? std::move(*what)
                                : "longer than any record (" + std::to_string(kLongestLine) + " characters and more)"};
        }
    }
    return !m_problem;
}

void IntelHexCheck::endLine()
{
    const std::string_view line = withoutTrailingBlanks(m_line);
    const std::size_t number = m_lineNumber++;
    if (line.empty()) {
        m_line.clear();
        return;
    }
    std::optional<std::string> what;
    unsigned type = 0;
    if (m_endOfFileLine != 0)
        what = "more after the end-of-file record of line " + std::to_string(m_endOfFileLine);
    else if (!(what = checkCharacters(line)))
        what = checkRecord(line, type);
    m_line.clear();
    if (what) {
        m_problem = HexProblem{number, std::move(*what)};
        return;
    }
    m_lastRecordLine = number;
    if (type == kEndOfFile)
        m_endOfFileLine = number;
}

std::optional<HexProblem> IntelHexCheck::finish()
{
    if (!m_problem && !m_line.empty())
        endLine(); // the last line, without a line break
    if (!m_problem && m_endOfFileLine == 0)
        m_problem = HexProblem{std::max<std::size_t>(m_lastRecordLine, 1),
                               "the file ends without an end-of-file record (:00000001FF)"};
    return m_problem;
}

std::optional<HexProblem> checkIntelHex(std::span<const std::uint8_t> text)
{
    IntelHexCheck check;
    check.add(text);
    return check.finish();
}

} // namespace nqv
