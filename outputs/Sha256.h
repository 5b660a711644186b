#pragma once
// SHA-256 (FIPS 180-4), for the update log: an operator checks a record against `sha256sum` of the
// file that was sent.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace nqv {

class Sha256 {
public:
    Sha256();
    void add(std::span<const std::uint8_t> bytes);
    // The digest of everything added; the object is spent afterwards.
    std::array<std::uint8_t, 32> finish();

private:
    void block(const std::uint8_t* p);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0; // bytes
};

// The digest of `bytes` as 64 lower-case hex digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

} // namespace nqv
