// Names and bytes from outside, as both programs show them.
#include "upload/Shown.h"

#include <gtest/gtest.h>

#include <string>

namespace nqv {
namespace {

// One row: the input bytes, whether they are shown as Text (UTF-8 letters kept) or Bytes (ASCII
// only), and the exact quoted result expected.
struct ShownRow {
    const char* what;
    std::string in;
    ShownAs as;
    std::string out;
};

void PrintTo(const ShownRow& row, std::ostream* os) { *os << row.what; }

class ShownTable : public ::testing::TestWithParam<ShownRow> {};

// The output is always wrapped in double quotes, and escaped bytes appear as \x with two
// upper-case hex digits. For example, a quote becomes \x22 and CR becomes \x0D, while a backslash
// stays as it is.
TEST_P(ShownTable, QuotesAndEscapes) { EXPECT_EQ(shown(GetParam().in, GetParam().as), GetParam().out); }

// Text keeps valid UTF-8 letters but escapes C0 controls, DEL, C1 controls, the right-to-left
// override, and invalid or overlong sequences byte by byte. Bytes escapes every non-ASCII byte, so
// é becomes \xC3\xA9.
const ShownRow kShownRows[] = {
    {"a plain name", "fw.hex", ShownAs::Text, "\"fw.hex\""},
    {"blanks stay", "my fw.hex", ShownAs::Text, "\"my fw.hex\""},
    {"a quote is escaped, a backslash (a Windows path) is not", "C:\\fw \"new\".hex", ShownAs::Text,
     "\"C:\\fw \\x22new\\x22.hex\""},
    {"a terminal title and a screen clear", "\x1b]0;x\x07\x1b[2J", ShownAs::Text, "\"\\x1B]0;x\\x07\\x1B[2J\""},
    {"line breaks and DEL", "a\rb\nc\x7f", ShownAs::Text, "\"a\\x0Db\\x0Ac\\x7F\""},
    {"UTF-8 letters stay", "\xE5\x9B\xBA\xE4\xBB\xB6.hex", ShownAs::Text, "\"\xE5\x9B\xBA\xE4\xBB\xB6.hex\""},
    {"a C1 control (CSI) is escaped",
     "a\xC2\x9B"
     "2J",
     ShownAs::Text, "\"a\\xC2\\x9B2J\""},
    {"a right-to-left override is escaped",
     "a\xE2\x80\xAE"
     "b",
     ShownAs::Text, "\"a\\xE2\\x80\\xAEb\""},
    {"bytes that are no UTF-8", "\xFF\xC3", ShownAs::Text, "\"\\xFF\\xC3\""},
    {"an overlong encoding of '/'", "\xC0\xAF", ShownAs::Text, "\"\\xC0\\xAF\""},
    {"the machine's bytes: nothing beyond ASCII", "0\xC3\xA9\r", ShownAs::Bytes, "\"0\\xC3\\xA9\\x0D\""},
    {"nothing at all", "", ShownAs::Bytes, "\"\""},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ShownTable, ::testing::ValuesIn(kShownRows));

} // namespace
} // namespace nqv
