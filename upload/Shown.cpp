#include "upload/Shown.h"

#include <cstdint>
#include <cstdio>

namespace nqv {

namespace {

void escape(std::string& out, unsigned char c)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
}

// The length of the valid UTF-8 sequence at text[i] that encodes a character fit to show, or 0.
std::size_t printableSequence(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (byte(i + k) & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0; // overlong, beyond Unicode, or a surrogate
    if (cp <= 0x9F)
        return 0; // C1 controls (0x9B is a terminal's CSI)
    if ((cp >= 0x200E && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
        cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF)
        return 0; // reorders or breaks the line it stands in
    return n;
}

} // namespace

std::string shown(std::string_view bytes, ShownAs as)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Backslashes stay as they are: a Windows path keeps its looks.
        if (c >= 0x20 && c < 0x7F && c != '"') {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (as == ShownAs::Text) {
            if (const std::size_t n = printableSequence(bytes, i)) {
                out.append(bytes.substr(i, n));
                i += n;
                continue;
            }
        }
        escape(out, c);
        ++i;
    }
    return out + "\"";
}

std::string shownPlace(const std::string& place)
{
    std::string quoted = shown(place);
    return quoted == "\"" + place + "\"" ? place : quoted;
}

} // namespace nqv
