// The Intel HEX check of a firmware file, on text made from the input: raw bytes, or a well-formed
// file (records of every type, either case, LF or CR LF, blank lines) with one fault put in. The check
// must take and refuse what the model (IntelHexModel.h) takes and refuses, on the same line, however
// the file is cut into the pieces it is read in; and each fault put into a good file must be refused
// where it lies.
#include "Check.h"
#include "Harnesses.h"
#include "Input.h"
#include "IntelHexModel.h"
#include "upload/IntelHex.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

namespace nqv::fuzz {
namespace {

struct Made {
    std::string text;
    std::vector<std::size_t> lineStarts; // where each line begins
    std::size_t endRecordEnd = 0;        // just after the end-of-file record's last digit
};

std::string hexOf(const std::vector<unsigned>& bytes, bool lower)
{
    std::string out = ":";
    unsigned sum = 0;
    char two[4];
    for (const unsigned b : bytes) {
        sum += b;
        std::snprintf(two, sizeof two, lower ? "%02x" : "%02X", b & 0xFFu);
        out += two;
    }
    std::snprintf(two, sizeof two, lower ? "%02x" : "%02X", (0x100u - (sum & 0xFFu)) & 0xFFu);
    return out + two;
}

// A well-formed file: some records of the known types, then the end-of-file record.
Made wellFormed(Input& in)
{
    Made m;
    const bool lower = in.byte() & 1;
    const std::string eol = (in.byte() & 1) ? "\r\n" : "\n";
    const int records = in.byte() % 12;
    const auto addLine = [&](const std::string& line) {
        m.lineStarts.push_back(m.text.size());
        m.text += line + eol;
    };
    for (int r = 0; r < records; ++r) {
        const unsigned kind = in.byte() % 8;
        std::vector<unsigned> bytes;
        if (kind < 4) { // data, up to 32 bytes
            const unsigned n = in.byte() % 33;
            bytes = {n, in.byte(), in.byte(), 0};
            for (unsigned i = 0; i < n; ++i)
                bytes.push_back(in.byte());
        } else {
            const unsigned type = 2 + kind % 4; // 02 to 05
            const unsigned n = (type == 2 || type == 4) ? 2 : 4;
            bytes = {n, 0, 0, type};
            for (unsigned i = 0; i < n; ++i)
                bytes.push_back(in.byte());
        }
        addLine(hexOf(bytes, lower));
        if (in.byte() % 8 == 0)
            addLine(in.byte() & 1 ? "" : " \t");
    }
    addLine(hexOf({0, 0, 0, 1}, lower));
    m.endRecordEnd = m.lineStarts.back() + 11;
    if (in.byte() & 1)
        m.text += eol + (in.byte() & 1 ? "\x1A" : "  ") + eol;
    return m;
}

std::size_t lineOf(const Made& m, std::size_t offset)
{
    return std::size_t(std::upper_bound(m.lineStarts.begin(), m.lineStarts.end(), offset) - m.lineStarts.begin());
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The check of `text` whole and in the pieces the input cuts it into.
std::optional<HexProblem> checkInPieces(const std::string& text, Input& in)
{
    const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const std::optional<HexProblem> whole = checkIntelHex(all);
    IntelHexCheck pieces;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t n = std::min<std::size_t>(all.size() - at, 1 + in.byte() * 7);
        pieces.add(all.subspan(at, n));
        at += n;
    }
    NQV_REQUIRE(pieces.finish() == whole, "the file read in pieces is judged otherwise than whole");
    return whole;
}

void compareWithModel(const std::string& text, const std::optional<HexProblem>& problem)
{
    const std::optional<std::size_t> model = intelHexModel(text);
    NQV_REQUIRE(problem.has_value() == model.has_value(),
                problem ? "refused what the model takes: line " + std::to_string(problem->line) + ": " + problem->what
                        : "took what the model refuses on line " + std::to_string(model.value_or(0)));
    if (problem && model)
        NQV_REQUIRE(problem->line == *model,
                    "refused on line " + std::to_string(problem->line) + " (" + problem->what +
                        "), the model on line " + std::to_string(*model));
    if (problem)
        NQV_REQUIRE(!problem->what.empty() && problem->line >= 1, "a refusal without its line or its words");
}

} // namespace

void runIntelHex(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    if (in.byte() % 4 == 0) {
        // Raw bytes, taken as they come.
        std::string text;
        while (!in.used())
            text.push_back(char(in.byte()));
        Input cuts(data, size);
        compareWithModel(text, checkInPieces(text, cuts));
        return;
    }

    Made m = wellFormed(in);
    const unsigned fault = in.byte() % 5;
    std::string text = m.text;
    bool refused = true;               // whether the fault must be refused
    std::optional<std::size_t> onLine; // and where, when it lies on one line
    switch (fault) {
    case 0: refused = false; break;
    case 1: { // one hexadecimal digit of a record given another value
        std::vector<std::size_t> digits;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (digitValue(text[i]) >= 0)
                digits.push_back(i);
        const std::size_t at = digits[in.word() % digits.size()];
        text[at] = "0123456789ABCDEF"[(digitValue(text[at]) + 1 + in.byte() % 15) % 16];
        onLine = lineOf(m, at);
        break;
    }
    case 2: { // cut short: refused unless only what follows the end-of-file record is gone
        const std::size_t at = in.word() % (text.size() + 1);
        text.resize(at);
        refused = at < m.endRecordEnd;
        break;
    }
    case 3: // more after the end
        text += "x";
        onLine = std::size_t(std::count(text.begin(), text.end(), '\n')) + 1;
        break;
    default: // the end-of-file record left out
        text.erase(m.lineStarts.back());
        break;
    }

    const std::optional<HexProblem> problem = checkInPieces(text, in);
    compareWithModel(text, problem);
    if (!refused) {
        NQV_REQUIRE(!problem,
                    "a well-formed file was refused: line " + std::to_string(problem ? problem->line : 0) + ": " +
                        (problem ? problem->what : ""));
        return;
    }
    NQV_REQUIRE(problem.has_value(), "a fault (" + std::to_string(fault) + ") put into a good file was taken");
    if (problem && onLine)
        NQV_REQUIRE(problem->line == *onLine,
                    "the fault (" + std::to_string(fault) + ") lies on line " + std::to_string(*onLine) +
                        ", refused on line " + std::to_string(problem->line));
}

} // namespace nqv::fuzz
