// File-system paths in the platform's native form (UTF-16 on Windows, bytes
// elsewhere), so a path the system hands over survives untouched until it is
// displayed. (std::filesystem::path would do, but drags about 600 KB of
// locale machinery into a statically linked Windows program.)
#pragma once

#include <string>
#include <string_view>

namespace corvane {

class Path {
public:
#ifdef _WIN32
    using Char = wchar_t;
    static constexpr Char SEPARATOR = L'\\';
#else
    using Char = char;
    static constexpr Char SEPARATOR = '/';
#endif
    using String = std::basic_string<Char>;

    Path() = default;
    explicit Path(String native) : native_(std::move(native)) {}

    const String& native() const { return native_; }
    const Char* c_str() const { return native_.c_str(); }
    bool empty() const { return native_.empty(); }

    // This path joined with a UTF-8 component, with one separator between.
    Path operator/(std::string_view component) const;

    // The path without its last component ("C:\a\b" -> "C:\a").
    Path parent() const;

    // The last component ("C:\a\b.exe" -> "b.exe"), as UTF-8 text.
    std::string file_name() const;

    friend bool operator==(const Path&, const Path&) = default;

private:
    String native_;
};

// The path as UTF-8 text for logs and messages; characters that cannot be
// represented are replaced by U+FFFD.
std::string display_path(const Path& path);

// A path from UTF-8 text (command-line values are UTF-8 inside the program).
Path path_from_utf8(std::string_view text);

}  // namespace corvane
