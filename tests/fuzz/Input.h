#pragma once
// The fuzz input read front to back; once it is used up every read gives 0, so a short input
// continues with the default (honest) choices.
#include <cstddef>
#include <cstdint>
#include <string>

namespace nqv::fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint16_t word() { return std::uint16_t(byte() << 8 | byte()); }
    bool used() const { return m_at >= m_size; }
    // Up to `max` bytes, the count first.
    std::string bytes(std::size_t max)
    {
        const std::size_t n = max == 0 ? 0 : byte() % (max + 1);
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s.push_back(static_cast<char>(byte()));
        return s;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace nqv::fuzz
