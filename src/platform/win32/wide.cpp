/*
 * Converts between UTF-8 and Windows wide strings by handing the decoding to the base text
 * functions and moving UTF-16 units between wchar_t and char16_t.
 */
#include "base/text.h"
#include "platform/win32/win32.h"

namespace corvane::platform {
namespace {

std::u16string_view as_utf16(std::wstring_view wide)
{
    // The cast below is only meaningful while both types have the same width.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return {reinterpret_cast<const char16_t*>(wide.data()), wide.size()};
}

}  // namespace

std::wstring widen(std::string_view utf8)
{
    const std::u16string units = utf8_to_utf16(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view wide)
{
    return utf16_to_utf8(as_utf16(wide));
}

std::optional<std::string> narrow_strict(std::wstring_view wide)
{
    return utf16_to_utf8_strict(as_utf16(wide));
}

}  // namespace corvane::platform
