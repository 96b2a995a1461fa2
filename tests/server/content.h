// The bytes the update server serves for /files/<N>.bin: byte i of every such
// file is content_byte(i), so a test can check a download byte for byte
// without any file on disk. Shared by the server and the tests on both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::test_content {

// Multiplying by an odd constant spreads neighbouring offsets over all byte
// values, so a chunk written at the wrong offset or a byte lost in transit
// shows up as a mismatch almost at once.
inline constexpr std::uint64_t SPREAD = 0x9E3779B97F4A7C15ull;

constexpr std::uint8_t content_byte(std::uint64_t i)
{
    return static_cast<std::uint8_t>((i * SPREAD) >> 56);
}

// The bytes from `offset` to `offset + length - 1` into `out`. One addition
// per byte instead of a multiplication, so the server generates faster than
// TLS can encrypt.
inline void fill_content(std::uint64_t offset, std::uint8_t* out, std::size_t length)
{
    std::uint64_t product = offset * SPREAD;
    for (std::size_t k = 0; k < length; ++k) {
        out[k] = static_cast<std::uint8_t>(product >> 56);
        product += SPREAD;
    }
}

// The offset of the first byte of `bytes` that is not the served one, or
// nullopt; `bytes` starts at `offset` into the file.
inline std::optional<std::uint64_t> first_wrong_byte(std::string_view bytes, std::uint64_t offset = 0)
{
    for (std::uint64_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<std::uint8_t>(bytes[i]) != content_byte(offset + i))
            return offset + i;
    }
    return std::nullopt;
}

}  // namespace corvane::test_content
