/*
 * Unpacks an LZNT1 block into a buffer of exactly the size recorded beside it, and gives back
 * either that many bytes or a Failure.
 */
#include "platform/decompress.h"

#include <cstdio>
#include <string>

#include "platform/win32/win32.h"

// From ntdll, which every process has loaded before its first instruction;
// MinGW's headers declare it only for drivers.
extern "C" __declspec(dllimport) LONG NTAPI RtlDecompressBuffer(USHORT format, PUCHAR unpacked, ULONG unpacked_size,
                                                                PUCHAR packed, ULONG packed_size, PULONG final_size);

namespace corvane::platform {

Result<std::vector<unsigned char>> decompress(const PackedBytes& bytes)
{
    constexpr USHORT LZNT1 = 0x0002;  // COMPRESSION_FORMAT_LZNT1
    std::vector<unsigned char> unpacked(bytes.size);
    ULONG size = 0;
    // `size` receives the count actually unpacked. The buffer's length caps the output, so data
    // can't run past the vector.
    const LONG status = RtlDecompressBuffer(LZNT1, unpacked.data(), ULONG(unpacked.size()),
                                            const_cast<PUCHAR>(bytes.packed.data()), ULONG(bytes.packed.size()), &size);
    // An NTSTATUS is an error when its top bit is set, which makes it negative as a LONG.
    if (status < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        return Failure{std::string("the packed bytes are damaged (status ") + code + ")"};
    }
    // Input that ends early can still decode without an error status, so the count is checked too.
    if (size != bytes.size)
        return Failure{"the packed bytes unpack to " + std::to_string(size) + " bytes, not " +
                       std::to_string(bytes.size)};
    return unpacked;
}

}  // namespace corvane::platform
