/*
 * Turns dotted version text into a list of numbers, compares two such lists and writes one back as
 * text. Parts are numbers by then, so leading zeros are gone: "1.02" comes back as "1.2".
 */
#include "base/version.h"

#include <algorithm>

#include "base/text.h"

namespace corvane {

std::optional<Version> parse_version(std::string_view text)
{
    Version version;
    for (;;) {
        const size_t dot = text.find('.');
        // Without a dot, npos makes this the whole remaining text. A trailing dot leaves an empty
        // last part, which the number parser refuses.
        const std::string_view part = text.substr(0, dot);
        const std::optional<uint32_t> number = parse_decimal_digits<uint32_t>(part);
        if (!number)
            return std::nullopt;
        version.parts.push_back(*number);
        if (dot == std::string_view::npos)
            return version;
        text.remove_prefix(dot + 1);
    }
}

std::strong_ordering compare_versions(const Version& a, const Version& b)
{
    const size_t count = std::max(a.parts.size(), b.parts.size());
    for (size_t i = 0; i < count; ++i) {
        const uint32_t left = i < a.parts.size() ? a.parts[i] : 0;
        const uint32_t right = i < b.parts.size() ? b.parts[i] : 0;
        if (left != right)
            return left <=> right;
    }
    return std::strong_ordering::equal;
}

std::string version_text(const Version& version)
{
    std::string text;
    for (const uint32_t part : version.parts)
        text += (text.empty() ? "" : ".") + std::to_string(part);
    return text;
}

}  // namespace corvane
