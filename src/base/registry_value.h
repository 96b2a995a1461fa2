// How the program reads registry data once Windows has handed over its raw
// bytes. Kept apart from the registry calls so the rules can be tested anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace corvane {

// Registry value types, with Windows' numbers.
enum RegistryType : uint32_t {
    REGISTRY_SZ = 1,
    REGISTRY_EXPAND_SZ = 2,
    REGISTRY_DWORD = 4,
    REGISTRY_DWORD_BIG_ENDIAN = 5,
    REGISTRY_MULTI_SZ = 7,
};

// Text from a REG_SZ, REG_EXPAND_SZ (not expanded) or REG_MULTI_SZ value:
// the UTF-16 data with unpaired surrogates as U+FFFD, trailing NULs dropped,
// and in a REG_MULTI_SZ every remaining NUL turned into a line feed.
// nullopt for any other type.
std::optional<std::string> decode_registry_text(uint32_t type, std::span<const uint8_t> data);

// A 32-bit number from a REG_DWORD, or a REG_DWORD_BIG_ENDIAN with its bytes
// reversed; nullopt for any other type or a size other than 4 bytes.
std::optional<uint32_t> decode_registry_dword(uint32_t type, std::span<const uint8_t> data);

}  // namespace corvane
