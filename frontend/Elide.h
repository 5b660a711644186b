#pragma once
// Shortening a text to a width the toolkit measures, by whole characters.
#include <functional>
#include <string>

namespace nqv {

inline constexpr const char* kEllipsis = "\xE2\x80\xA6"; // U+2026, as both toolkits write it

// `text` (UTF-8) as it fits in `width`: whole when it fits, else with its middle taken out for an
// ellipsis, keeping as much of its start and its end as fits (a file name's end says what it is).
// Never splits a character; when not even the ellipsis fits, the ellipsis alone.
std::string elideMiddle(const std::string& text, int width, const std::function<int(const std::string&)>& measure);

} // namespace nqv
