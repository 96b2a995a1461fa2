// Bytes the build packed into the program (tools/embed_binary), and their
// unpacking with a decoder the system already has: LZNT1 through ntdll on
// Windows, zlib on other systems.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/result.h"

namespace corvane::platform {

struct PackedBytes {
    std::span<const unsigned char> packed;
    size_t size;  // once unpacked
};

// The unpacked bytes; a failure when the packed bytes are damaged or do not
// unpack to exactly `size` bytes.
Result<std::vector<unsigned char>> decompress(const PackedBytes& bytes);

}  // namespace corvane::platform
