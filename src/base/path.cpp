#include "base/path.h"

#include "base/text.h"

namespace corvane {
namespace {

#ifdef _WIN32
constexpr bool IS_WINDOWS = true;
#else
constexpr bool IS_WINDOWS = false;
#endif

bool is_separator(Path::Char c)
{
    return c == Path::SEPARATOR || c == Path::Char('/');
}

#ifdef _WIN32
// Windows paths are UTF-16, which may hold unpaired surrogates.
std::string to_utf8(const std::wstring& native)
{
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return utf16_to_utf8({reinterpret_cast<const char16_t*>(native.data()), native.size()});
}

void from_utf8(std::string_view text, std::wstring& native)
{
    const std::u16string units = utf8_to_utf16(text);
    native.assign(units.begin(), units.end());
}
#else
// POSIX paths are bytes, usually but not always UTF-8.
std::string to_utf8(const std::string& native)
{
    return utf8_lossy(native);
}

void from_utf8(std::string_view text, std::string& native)
{
    native.assign(text);
}
#endif

}  // namespace

Path Path::operator/(std::string_view component) const
{
    String joined = native_;
    if (!joined.empty() && !is_separator(joined.back()))
        joined += SEPARATOR;
    String tail;
    from_utf8(component, tail);
    return Path(joined + tail);
}

Path Path::parent() const
{
    size_t end = native_.size();
    while (end > 0 && is_separator(native_[end - 1]))
        --end;
    while (end > 0 && !is_separator(native_[end - 1]))
        --end;
    // A root keeps its separator: "/" and "C:" (plain "C:" would mean the
    // current folder of drive C).
    while (end > 1 && is_separator(native_[end - 1]) && !(IS_WINDOWS && native_[end - 2] == Char(':')))
        --end;
    return Path(native_.substr(0, end));
}

std::string Path::file_name() const
{
    size_t start = native_.size();
    while (start > 0 && !is_separator(native_[start - 1]))
        --start;
    return to_utf8(native_.substr(start));
}

std::string display_path(const Path& path)
{
    return to_utf8(path.native());
}

Path path_from_utf8(std::string_view text)
{
    Path::String native;
    from_utf8(text, native);
    return Path(std::move(native));
}

}  // namespace corvane
