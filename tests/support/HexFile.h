/*
 * Builds Intel HEX text of a chosen size with a fixed byte pattern, and gives tests a temporary
 * folder that is removed with all its contents when its TempDir ends. File names are written and
 * paths returned in UTF-8.
 */
#pragma once
// Intel HEX text and temporary files for the update tests.
#include "tests/support/TestPlatform.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nqv::test {

// `dataBytes` bytes of data in 16-byte records, then the end-of-file record, CR LF line ends.
inline std::string intelHex(std::size_t dataBytes)
{
    std::string out;
    for (std::size_t at = 0; at < dataBytes; at += 16) {
        const std::size_t n = std::min<std::size_t>(16, dataBytes - at);
        // The checksum covers the count byte and both address bytes; record type 00 adds nothing.
        // For at = 32 and n = 16 it starts at 16 + 0 + 32 = 48.
        unsigned sum = unsigned(n) + ((at >> 8) & 0xFF) + (at & 0xFF);
        char head[16];
        std::snprintf(head, sizeof head, ":%02X%04X00", unsigned(n), unsigned(at & 0xFFFF));
        out += head;
        for (std::size_t i = 0; i < n; ++i) {
            // Each byte depends only on its offset, so equal sizes give equal data; offset 1 gives
            // 1 * 37 + 11 = 48.
            const unsigned b = unsigned((at + i) * 37 + 11) & 0xFF;
            sum += b;
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", b);
            out += hex;
        }
        char tail[8];
        // The two's complement of the sum's low byte, so all bytes of the record add up to zero
        // modulo 256.
        std::snprintf(tail, sizeof tail, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out += tail;
    }
    return out + ":00000001FF\r\n";
}

class TempDir {
public:
    TempDir() : m_path(makeTempDir("nqv-test-")) {}
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string write(const std::string& name, const std::string& bytes) const
    {
        const auto p = m_path / fromUtf8(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return utf8(p);
    }
    std::string path(const std::string& name) const { return utf8(m_path / fromUtf8(name)); }

private:
    std::filesystem::path m_path;
};

inline std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

} // namespace nqv::test
