// Read-only registry access (Windows only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// An open registry key, opened for reading; closed when destroyed.
class RegistryKey {
public:
    // nullopt when the key cannot be opened.
    static std::optional<RegistryKey> open(RegistryRoot root, std::string_view subkey);

    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey();

    // A string value (REG_SZ, REG_EXPAND_SZ unexpanded, REG_MULTI_SZ), decoded
    // as decode_registry_text says; nullopt when missing or of another type.
    std::optional<std::string> read_string(std::string_view name) const;

    // A REG_DWORD or REG_DWORD_BIG_ENDIAN value; nullopt otherwise.
    std::optional<uint32_t> read_dword(std::string_view name) const;

    // The names of the subkeys, enumerated by index from 0 until the system
    // reports no more. A name that cannot be read or is not valid Unicode is
    // left out; any other enumeration error ends the list early.
    std::vector<std::string> subkey_names() const;

    // A subkey opened for reading; nullopt when it cannot be opened.
    std::optional<RegistryKey> open_subkey(std::string_view name) const;

private:
    explicit RegistryKey(void* handle) : handle_(handle) {}
    void* handle_;  // HKEY
};

}  // namespace corvane::platform
