#include "frontend/Elide.h"

#include <vector>

namespace nqv {

namespace {

// Where each character of a UTF-8 text starts, and its end.
std::vector<std::size_t> characterStarts(const std::string& text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

// The text with `kept` characters left, the first half of them (rounded up) from its start.
std::string keeping(const std::string& text, const std::vector<std::size_t>& starts, std::size_t kept)
{
    const std::size_t count = starts.size() - 1;
    const std::size_t head = (kept + 1) / 2, tail = kept - head;
    return text.substr(0, starts[head]) + kEllipsis + text.substr(starts[count - tail]);
}

} // namespace

std::string elideMiddle(const std::string& text, int width, const std::function<int(const std::string&)>& measure)
{
    if (measure(text) <= width)
        return text;
    const std::vector<std::size_t> starts = characterStarts(text);
    // The most characters that fit with the ellipsis: the width only grows with what is kept.
    std::size_t fits = 0, tooMany = starts.size() - 1;
    while (tooMany - fits > 1) {
        const std::size_t mid = fits + (tooMany - fits) / 2;
        if (measure(keeping(text, starts, mid)) <= width)
            fits = mid;
        else
            tooMany = mid;
    }
    return keeping(text, starts, fits);
}

} // namespace nqv
