/*
 * Reads the four-part product version from an executable's fixed version resource, or nullopt if
 * any step fails.
 */
#include "platform/file_version.h"

#include "platform/win32/win32.h"

#include <winver.h>

#include <string>

namespace corvane::platform {

std::optional<Version> product_version(const Path& executable)
{
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(executable.c_str(), &unused);
    if (size == 0)
        return std::nullopt;
    // `fixed` will point into this block, so the block must outlive every use of it.
    std::string block(size, '\0');
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    if (!GetFileVersionInfoW(executable.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) ||
        fixed_size < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE)
        return std::nullopt;
    // Each DWORD packs two parts, high word first: MS 0x00010002 and LS 0x00030004 give 1.2.3.4.
    return Version{{HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                    HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS)}};
}

}  // namespace corvane::platform
