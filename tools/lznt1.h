// Packs bytes in LZNT1, the form Windows' own RtlDecompressBuffer reads
// (COMPRESSION_FORMAT_LZNT1), so the program can unpack its bitmaps with a
// decoder every Windows already has.
//
// The input is cut into chunks of 4096 bytes, each packed on its own (a
// reference never reaches into the chunk before) or stored as it is when
// packing would not make it smaller. A chunk starts with a little-endian
// 16-bit header: bit 15 set when packed, bits 12-14 always 3, bits 0-11 the
// chunk's length with its header, minus 3. Packed data is groups of a flag
// byte and up to 8 items: flag bit i clear for a literal byte, set for a
// little-endian 16-bit reference. A reference holds offset - 1 in its high
// bits and length - 3 in its low bits; the split follows the position p in
// the chunk: 4 offset bits while p <= 16, one more each time p doubles, so a
// reference can always reach the chunk's first byte.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lznt1 {

inline constexpr size_t CHUNK_SIZE = 4096;

// The number of length bits of a reference made at `position` (>= 1).
inline unsigned length_bits(size_t position)
{
    unsigned bits = 12;
    for (size_t i = position - 1; i >= 0x10; i >>= 1)
        --bits;
    return bits;
}

// One chunk's packed items, without its header. Greedy longest matches,
// found through chains of earlier positions with the same first three bytes.
inline std::vector<unsigned char> pack_chunk(std::span<const unsigned char> chunk)
{
    constexpr size_t NONE = SIZE_MAX;
    constexpr size_t MAX_CHAIN = 512;
    std::array<size_t, 1 << 12> head;
    head.fill(NONE);
    std::vector<size_t> previous(chunk.size(), NONE);
    const auto hash_at = [&](size_t p) {
        return (size_t(chunk[p]) * 2654435761u ^ size_t(chunk[p + 1]) * 40503u ^ chunk[p + 2]) & (head.size() - 1);
    };
    size_t hashed = 0;  // positions below this are in the chains
    const auto hash_up_to = [&](size_t end) {
        for (; hashed < end && hashed + 3 <= chunk.size(); ++hashed) {
            const size_t h = hash_at(hashed);
            previous[hashed] = head[h];
            head[h] = hashed;
        }
    };

    std::vector<unsigned char> out;
    size_t position = 0;
    while (position < chunk.size()) {
        const size_t flags_at = out.size();
        out.push_back(0);
        for (int item = 0; item < 8 && position < chunk.size(); ++item) {
            hash_up_to(position);
            size_t best_length = 0, best_offset = 0;
            if (position >= 1 && position + 3 <= chunk.size()) {
                const unsigned bits = length_bits(position);
                const size_t max_length = std::min<size_t>((size_t(1) << bits) - 1 + 3, chunk.size() - position);
                const size_t max_offset = size_t(1) << (16 - bits);
                size_t candidate = head[hash_at(position)];
                for (size_t steps = 0; candidate != NONE && steps < MAX_CHAIN; ++steps, candidate = previous[candidate]) {
                    const size_t offset = position - candidate;
                    if (offset > max_offset)
                        break;
                    size_t length = 0;
                    while (length < max_length && chunk[candidate + length] == chunk[position + length])
                        ++length;
                    if (length > best_length) {
                        best_length = length;
                        best_offset = offset;
                        if (length == max_length)
                            break;
                    }
                }
            }
            if (best_length >= 3) {
                const unsigned bits = length_bits(position);
                const uint16_t token = uint16_t((best_offset - 1) << bits | (best_length - 3));
                out.push_back(uint8_t(token & 0xFF));
                out.push_back(uint8_t(token >> 8));
                out[flags_at] |= uint8_t(1u << item);
                position += best_length;
            } else {
                out.push_back(chunk[position]);
                ++position;
            }
        }
    }
    return out;
}

inline std::vector<unsigned char> pack(std::span<const unsigned char> input)
{
    std::vector<unsigned char> out;
    for (size_t start = 0; start < input.size(); start += CHUNK_SIZE) {
        const std::span<const unsigned char> chunk = input.subspan(start, std::min(CHUNK_SIZE, input.size() - start));
        const std::vector<unsigned char> packed = pack_chunk(chunk);
        const bool smaller = packed.size() < chunk.size();
        const std::span<const unsigned char> body = smaller ? std::span<const unsigned char>(packed) : chunk;
        const uint16_t header = uint16_t((smaller ? 0xB000 : 0x3000) | (body.size() + 2 - 3));
        out.push_back(uint8_t(header & 0xFF));
        out.push_back(uint8_t(header >> 8));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

}  // namespace lznt1
