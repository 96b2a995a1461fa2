/*
 * Reads registry keys and values through handles opened for reading only. Both ways of opening a
 * key return a RegistryKey that owns its handle and closes it when destroyed. The typed readers
 * share query_value, which fetches a value's type and raw bytes and leaves their meaning to the
 * decoders. Failures carry no error code: callers get an empty optional or a shorter list.
 */
#include "platform/registry.h"

#include <vector>

#include "base/registry_value.h"
#include "platform/win32/win32.h"

namespace corvane::platform {
namespace {

struct RawValue {
    DWORD type = 0;
    std::vector<uint8_t> data;
};

std::optional<RawValue> query_value(HKEY key, std::string_view name)
{
    const std::wstring wide_name = widen(name);
    RawValue value;
    DWORD size = 0;
    // With no data buffer this only asks for the type and size, and its success leads into the
    // loop. If 10 bytes become 20 before the next call, that call reports ERROR_MORE_DATA and size
    // 20, which the next pass allocates.
    LSTATUS status = RegQueryValueExW(key, wide_name.c_str(), nullptr, &value.type, nullptr, &size);
    // The value may grow between the two calls; ask again until it fits.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        value.data.resize(size);
        status = RegQueryValueExW(key, wide_name.c_str(), nullptr, &value.type, value.data.data(), &size);
        if (status == ERROR_SUCCESS) {
            // The value may also have shrunk since it was measured, so keep only the bytes
            // written.
            value.data.resize(size);
            return value;
        }
    }
    return std::nullopt;
}

HKEY root_key(RegistryRoot root)
{
    return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

}  // namespace

std::optional<RegistryKey> RegistryKey::open(RegistryRoot root, std::string_view subkey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_key(root), widen(subkey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    return RegistryKey(key);
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept : handle_(other.handle_)
{
    // A null handle tells the destructor that there is nothing left to close.
    other.handle_ = nullptr;
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept
{
    // Our former key moves to `other` and is closed by its destructor.
    std::swap(handle_, other.handle_);
    return *this;
}

RegistryKey::~RegistryKey()
{
    if (handle_)
        RegCloseKey(static_cast<HKEY>(handle_));
}

std::optional<std::string> RegistryKey::read_string(std::string_view name) const
{
    const std::optional<RawValue> value = query_value(static_cast<HKEY>(handle_), name);
    if (!value)
        return std::nullopt;
    return decode_registry_text(value->type, value->data);
}

std::optional<uint32_t> RegistryKey::read_dword(std::string_view name) const
{
    const std::optional<RawValue> value = query_value(static_cast<HKEY>(handle_), name);
    if (!value)
        return std::nullopt;
    return decode_registry_dword(value->type, value->data);
}

std::vector<std::string> RegistryKey::subkey_names() const
{
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];  // key names are at most 255 characters
        // Reset on every pass, because the call replaces the buffer's size, 256 with the NUL, by
        // the name's length without it.
        DWORD length = static_cast<DWORD>(std::size(name));
        const LSTATUS status =
            RegEnumKeyExW(static_cast<HKEY>(handle_), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA)
            continue;
        if (status != ERROR_SUCCESS)
            return names;  // ERROR_NO_MORE_ITEMS, or the key cannot be enumerated
        if (std::optional<std::string> text = narrow_strict({name, length}))
            names.push_back(std::move(*text));
    }
}

std::optional<RegistryKey> RegistryKey::open_subkey(std::string_view name) const
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(static_cast<HKEY>(handle_), widen(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    return RegistryKey(key);
}

}  // namespace corvane::platform
