// Text helpers shared by every part of the program. Text is UTF-8 in
// std::string; UTF-16 appears only where Windows hands it over.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvane {

// Decodes UTF-16; every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Decodes UTF-16; nullopt when the text holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text);

// Decodes UTF-8 into UTF-16; each invalid sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Re-encodes bytes as valid UTF-8: each maximal invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

// Every occurrence of `from` (non-empty) replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The text with every control character written out, so that it stays on one
// line and moves no terminal: "\r", "\n", "\t", "\0", and "\x1b"-style
// escapes for the other C0 codes and DEL; a C1 code (U+0080 to U+009F) as
// "\u{9b}". Everything else, invalid UTF-8 included, is copied unchanged.
std::string escape_control_characters(std::string_view text);

// An unsigned decimal number: an optional leading "+", then one or more ASCII
// digits and nothing else; nullopt on anything else or when it overflows.
template <class UInt>
std::optional<UInt> parse_unsigned_decimal(std::string_view text)
{
    static_assert(std::is_unsigned_v<UInt>);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    UInt value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const UInt digit = static_cast<UInt>(c - '0');
        if (value > (std::numeric_limits<UInt>::max() - digit) / 10)
            return std::nullopt;
        value = static_cast<UInt>(value * 10 + digit);
    }
    return value;
}

// One or more ASCII digits and nothing else, not even the "+" that
// parse_unsigned_decimal allows.
template <class UInt>
std::optional<UInt> parse_decimal_digits(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        return std::nullopt;
    return parse_unsigned_decimal<UInt>(text);
}

}  // namespace corvane
