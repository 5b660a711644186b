// The checksum the records name, against the published test vectors.
#include "outputs/Sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>

namespace nqv {
namespace {

// The rows cover an empty input, a one-block input, an input that needs a second block for
// padding, and an input of many blocks.
TEST(Sha256Test, KnownDigests)
{
    struct Row {
        std::string text;
        const char* digest;
    };
    const Row rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.substr(0, 20));
        EXPECT_EQ(sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(r.text.data()), r.text.size())), r.digest);
    }
    // Fed in uneven pieces, the same digest.
    const std::string text(1000, 'x');
    Sha256 h;
    // Steps of 7 bytes give 142 full pieces and a last piece of 6 bytes (1000 = 142 × 7 + 6), so
    // the pieces cross the 64-byte block edges at uneven points.
    for (std::size_t at = 0; at < text.size(); at += 7)
        h.add(std::span(reinterpret_cast<const std::uint8_t*>(text.data()) + at,
                        std::min<std::size_t>(7, text.size() - at)));
    const auto digest = h.finish();
    // finish returns the 32 raw digest bytes, not hex text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(digest.data()), 32).size(), 32u);
    std::string hex;
    // Each byte becomes two lower-case hex digits, so the streamed digest can be compared with the
    // one-shot sha256Hex of the same text.
    for (auto b : digest) {
        char t[3];
        std::snprintf(t, sizeof t, "%02x", b);
        hex += t;
    }
    EXPECT_EQ(hex, sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

} // namespace
} // namespace nqv
