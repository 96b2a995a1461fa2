/*
 * Decodes raw registry bytes into UTF-8 text or a 32-bit number, byte by byte, so neither
 * alignment nor the machine's byte order matters.
 */
#include "base/registry_value.h"

#include "base/text.h"

namespace corvane {

std::optional<std::string> decode_registry_text(uint32_t type, std::span<const uint8_t> data)
{
    if (type != REGISTRY_SZ && type != REGISTRY_EXPAND_SZ && type != REGISTRY_MULTI_SZ)
        return std::nullopt;

    // The registry stores little-endian UTF-16; an odd trailing byte is not a code unit.
    std::u16string units(data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));

    // Must run before the inner NULs become line feeds: "a", NUL, "b", NUL, NUL is to read "a\nb",
    // without line feeds at the end.
    while (!units.empty() && units.back() == u'\0')
        units.pop_back();
    if (type == REGISTRY_MULTI_SZ) {
        for (char16_t& unit : units) {
            if (unit == u'\0')
                unit = u'\n';
        }
    }
    return utf16_to_utf8(units);
}

std::optional<uint32_t> decode_registry_dword(uint32_t type, std::span<const uint8_t> data)
{
    // Keeps the four indexed reads below in bounds, whatever the type says.
    if (data.size() != 4)
        return std::nullopt;
    if (type == REGISTRY_DWORD)
        return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    if (type == REGISTRY_DWORD_BIG_ENDIAN)
        return uint32_t(data[3]) | uint32_t(data[2]) << 8 | uint32_t(data[1]) << 16 | uint32_t(data[0]) << 24;
    return std::nullopt;
}

}  // namespace corvane
