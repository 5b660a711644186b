#pragma once
// Whether a firmware file is Intel HEX text, as the machine's loader takes it: looked at before the
// machine is touched, so that a file cut short by a copy or a download, or the wrong file, is refused
// instead of being sent whole to a loader that then waits for ever. Only a check: the file still goes
// out as it is.
//
// Every line a record (":", byte count, address, type, data, checksum, in hexadecimal digits of
// either case), its byte count and checksum right, its type one of 00 to 05 with the length that
// type has, then one end-of-file record and after it nothing but blank lines. Lines end in LF or
// CR LF; blanks at the end of a line, and blank lines, are allowed (spaces, tabs, and the DOS
// end-of-text mark 0x1A that old tools leave).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nqv {

// The first thing wrong, on which line (counted from 1).
struct HexProblem {
    std::size_t line = 0;
    std::string what; // "checksum 0x3C, the record's bytes need 0x3D"
    bool operator==(const HexProblem&) const = default;
};

// The check over a file read in pieces: a file that is not text stops it within its first line, and
// nothing is kept of the file but the line being read.
class IntelHexCheck {
public:
    // The file's next bytes; false once a problem is found (the rest need not be read).
    bool add(std::span<const std::uint8_t> bytes);
    // After the file's last bytes: the first problem, if any.
    std::optional<HexProblem> finish();

    // More than any record with blanks after it takes: the line is no record, whatever follows.
    static constexpr std::size_t kLongestLine = 1024;

private:
    void endLine();

    std::string m_line;
    bool m_lineTooLong = false;
    std::size_t m_lineNumber = 1;
    std::size_t m_lastRecordLine = 0;
    std::size_t m_endOfFileLine = 0;
    std::optional<HexProblem> m_problem;
};

// The whole file at once.
std::optional<HexProblem> checkIntelHex(std::span<const std::uint8_t> text);

} // namespace nqv
