/*
 * Unpacks zlib data into a buffer of the size recorded with it, and fails unless exactly that many
 * bytes come out.
 */
#include "platform/decompress.h"

#include <zlib.h>

#include <string>

namespace corvane::platform {

Result<std::vector<unsigned char>> decompress(const PackedBytes& bytes)
{
    std::vector<unsigned char> unpacked(bytes.size);
    uLongf size = uLongf(unpacked.size());
    const int status = uncompress(unpacked.data(), &size, bytes.packed.data(), uLong(bytes.packed.size()));
    if (status != Z_OK)
        return Failure{"the packed bytes are damaged (zlib status " + std::to_string(status) + ")"};
    // Catches a result that is too short; one that is too long has already failed above with
    // Z_BUF_ERROR.
    if (size != bytes.size)
        return Failure{"the packed bytes unpack to " + std::to_string(size) + " bytes, not " +
                       std::to_string(bytes.size)};
    return unpacked;
}

}  // namespace corvane::platform
