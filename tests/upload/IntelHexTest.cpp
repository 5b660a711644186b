// The Intel HEX check of a firmware file: what it accepts, what it refuses and on which line, and that
// a file read in pieces is judged as the whole.
#include "tests/support/HexFile.h"
#include "upload/IntelHex.h"

#include <gtest/gtest.h>

#include <string>

namespace nqv::test {
namespace {

std::optional<HexProblem> check(const std::string& text) { return checkIntelHex(bytesOf(text)); }

// Records of the file below, by line: data at 0x0000 and 0x0010, then the end-of-file record.
const std::string kLine1 = ":10000000135CA5EE3780C9125BA4ED367FC8115A88";
const std::string kLine2 = ":10001000A3EC357EC71059A2EB347DC60F58A1EA78";
const std::string kEnd = ":00000001FF";

struct GoodRow {
    const char* what;
    std::string text;
};

void PrintTo(const GoodRow& row, std::ostream* os) { *os << row.what; }

class IntelHexAccepts : public ::testing::TestWithParam<GoodRow> {};

TEST_P(IntelHexAccepts, AWellFormedFile) { EXPECT_EQ(check(GetParam().text), std::nullopt); }

const GoodRow kGood[] = {
    {"the test files", intelHex(1000)},
    {"only the end-of-file record", kEnd + "\n"},
    {"LF line ends", kLine1 + "\n" + kLine2 + "\n" + kEnd + "\n"},
    {"no line break after the last record", kLine1 + "\r\n" + kEnd},
    {"lower-case digits", ":10000000135ca5ee3780c9125ba4ed367fc8115a88\n:00000001ff\n"},
    {"blank lines and blanks at line ends", "\n" + kLine1 + " \t\r\n\r\n" + kEnd + "\r\n\r\n  \n"},
    // Extended segment and linear addresses, start segment and linear addresses.
    {"every record type", ":020000021200EA\n:0400000300003800C1\n:02000004FFFFFC\n:04000005000000CD2A\n" + kEnd + "\n"},
};

INSTANTIATE_TEST_SUITE_P(IntelHex, IntelHexAccepts, ::testing::ValuesIn(kGood));

struct BadRow {
    const char* what;
    std::string text;
    std::size_t line;
    std::string says; // part of what is wrong
};

void PrintTo(const BadRow& row, std::ostream* os) { *os << row.what; }

class IntelHexRefuses : public ::testing::TestWithParam<BadRow> {};

TEST_P(IntelHexRefuses, WithTheLineAndWhatIsWrong)
{
    const BadRow& row = GetParam();
    const std::optional<HexProblem> problem = check(row.text);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->line, row.line) << problem->what;
    EXPECT_NE(problem->what.find(row.says), std::string::npos) << problem->what;
}

std::string cut(const std::string& text, std::size_t size) { return text.substr(0, size); }

const BadRow kBad[] = {
    // 1000 data bytes make 63 records of 45 bytes with CR LF: 2,001 bytes end within line 45.
    {"cut short within a record", cut(intelHex(1000), 2001), 45,
     "the byte count says 16 data bytes, the record holds 5"},
    {"cut short after a record", cut(intelHex(1000), 45 * 10), 10, "ends without an end-of-file record"},
    {"cut short in the end-of-file record", cut(intelHex(16), 45 + 7), 2, "too short"},
    {"no end-of-file record", kLine1 + "\n" + kLine2 + "\n", 2, "ends without an end-of-file record"},
    {"nothing but blank lines", "\r\n\n", 1, "ends without an end-of-file record"},
    {"one checksum wrong", kLine1 + "\n" + ":10001000A3EC357EC71059A2EB347DC60F58A1EA79\n" + kEnd, 2,
     "checksum 0x79, the record's bytes need 0x78"},
    {"a data digit changed", ":10000000135CA5EE3780C9125BA4ED367FC8115B88\n" + kEnd, 1, "checksum"},
    {"random bytes", std::string("\x8f\x01\xfe:10\n", 6), 1, "not a record"},
    {"a blank before the colon", " " + kLine1 + "\n" + kEnd, 1, "not a record"},
    {"a byte order mark", "\xEF\xBB\xBF" + kLine1 + "\n" + kEnd, 1, "not a record"},
    {"a letter that is no digit", ":10000000135CA5EE3780C9125BA4ED367FC8115G88\n" + kEnd, 1,
     "\"G\" at column 41 is not a hexadecimal digit"},
    {"a blank within the record", ":1000000013 5CA5EE3780C9125BA4ED367FC8115A88\n" + kEnd, 1, "at column 12"},
    {"an odd number of digits", ":10000000135CA5EE3780C9125BA4ED367FC8115A8\n" + kEnd, 1, "odd number"},
    {"too short for a record", ":00000001\n", 1, "too short"},
    {"a byte count too large", ":11000000135CA5EE3780C9125BA4ED367FC8115A87\n" + kEnd, 1,
     "says 17 data bytes, the record holds 16"},
    {"an unknown record type", ":00000006FA\n" + kEnd, 1, "unknown record type 0x06"},
    {"an address record of three bytes", ":03000004FFFF00FB\n" + kEnd, 1, "type 0x04 holds 2 data bytes, this one 3"},
    {"an end-of-file record with data", ":0100000100FE\n", 1, "type 0x01 holds 0 data bytes, this one 1"},
    {"a record after the end", kEnd + "\n" + kLine1 + "\n", 2, "more after the end-of-file record of line 1"},
    {"two end-of-file records", kEnd + "\n\n" + kEnd + "\n", 3, "more after the end-of-file record of line 1"},
    {"text after the end", intelHex(16) + "-- end of file --\n", 3, "more after the end-of-file record of line 2"},
    {"a line longer than any record", kEnd + std::string(2000, '0'), 1, "longer than any record"},
};

INSTANTIATE_TEST_SUITE_P(IntelHex, IntelHexRefuses, ::testing::ValuesIn(kBad));

// A file is read in blocks: wherever they split it, lines and all, it is judged as the whole.
TEST(IntelHexCheck, JudgesAFileInPiecesAsTheWhole)
{
    const std::string good = kLine1 + "\r\n" + kLine2 + "\n\n" + kEnd + "\r\n";
    const std::string bad = kLine1 + "\r\n" + ":10001000A3EC357EC71059A2EB347DC60F58A1EA79\r\n" + kEnd;
    for (const std::string& text : {good, bad, cut(good, 50)}) {
        const std::optional<HexProblem> whole = check(text);
        for (std::size_t split = 0; split <= text.size(); ++split) {
            SCOPED_TRACE(split);
            IntelHexCheck pieces;
            pieces.add(bytesOf(text.substr(0, split)));
            pieces.add(bytesOf(text.substr(split)));
            EXPECT_EQ(pieces.finish(), whole);
        }
    }
}

// A file that is no text at all (a firmware image, a 2 GB sparse file) is refused within its first
// line, not after it was read to its end.
TEST(IntelHexCheck, StopsWithinTheFirstLineOfAFileThatIsNoText)
{
    IntelHexCheck check;
    const std::vector<std::uint8_t> block(IntelHexCheck::kLongestLine + 1, 0);
    EXPECT_FALSE(check.add(block));
    const std::optional<HexProblem> problem = check.finish();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->line, 1u);
    EXPECT_NE(problem->what.find("not a record"), std::string::npos) << problem->what;
}

} // namespace
} // namespace nqv::test
