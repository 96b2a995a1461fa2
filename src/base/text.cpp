/*
 * Converts between UTF-8 and UTF-16 and does ASCII case folding, replacing and escaping.
 * Conversions go through code points: decode_utf16 or next_utf8 reads one, append_utf8 or
 * append_utf16 writes it. Broken input becomes U+FFFD, except in utf16_to_utf8_strict, which gives
 * up instead. Case folding touches A to Z alone, so multi-byte UTF-8 characters pass through it
 * unchanged.
 */
#include "base/text.h"

namespace corvane {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate; both decoders here deliver just that.
// U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_utf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // The 20 bits left after the subtraction are split in half: U+1F600 leaves 0xF600, which
        // gives D83D and DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Hands each code point of UTF-16 text to `sink`, U+FFFD for an unpaired
// surrogate; returns false when there was one.
template <class Sink>
bool decode_utf16(std::u16string_view text, Sink&& sink)
{
    bool valid = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // A high surrogate at the very end of the text has no partner and falls through to the
        // replacement branch.
        if (is_high_surrogate(u) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            sink(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            sink(REPLACEMENT);
            valid = false;
        } else {
            sink(u);
        }
    }
    return valid;
}

// Decodes one UTF-8 sequence at `pos`. On an invalid sequence returns
// U+FFFD and advances past its maximal valid prefix (at least one byte),
// the usual "substitution of maximal subparts".
char32_t next_utf8(std::string_view bytes, size_t& pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Needs pos < bytes.size(). The lead byte is consumed at once, so the callers' loops advance
    // even on invalid input.
    const unsigned char lead = byte(pos++);
    if (lead < 0x80)
        return lead;

    int needed;
    char32_t value;
    // Bounds for the next continuation byte. Some leads narrow them for the first one, and the
    // loop then restores the full range.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        // A smaller second byte would encode a value that fits in two bytes, an overlong form.
        if (lead == 0xE0) low = 0xA0;
        // ED A0 and above would encode the surrogates U+D800 to U+DFFF.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        // Below 0x90 the value would fit in three bytes.
        if (lead == 0xF0) low = 0x90;
        // Above 0x8F the value would exceed U+10FFFF.
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte, C0 or C1 (overlong forms only), or F5 and above (beyond
        // U+10FFFF).
        return REPLACEMENT;
    }
    for (int i = 0; i < needed; ++i) {
        if (pos >= bytes.size())
            return REPLACEMENT;
        const unsigned char b = byte(pos);
        // pos stays on the offending byte, which is then read afresh as a lead: E2 82 41 gives
        // U+FFFD followed by "A".
        if (b < low || b > high)
            return REPLACEMENT;
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (b & 0x3F);
        ++pos;
    }
    return value;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    decode_utf16(text, [&](char32_t c) { append_utf8(out, c); });
    return out;
}

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text)
{
    std::string out;
    if (!decode_utf16(text, [&](char32_t c) { append_utf8(out, c); }))
        return std::nullopt;
    return out;
}

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string out;
    // An upper bound: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();)
        append_utf16(out, next_utf8(text, pos));
    return out;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t pos = 0; pos < bytes.size();)
        append_utf8(out, next_utf8(bytes, pos));
    return out;
}

char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowercase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    size_t start = 0;
    // `from` must not be empty, or the search would hit the same place forever. It resumes after
    // each hit in the source text, so inserted text is not searched: "aaa" with "aa" to "b" gives
    // "ba".
    for (size_t hit; (hit = text.find(from, start)) != std::string_view::npos; start = hit + from.size()) {
        out.append(text.substr(start, hit - start));
        out.append(to);
    }
    out.append(text.substr(start));
    return out;
}

std::string escape_control_characters(std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0xC2 && i + 1 < text.size()) {
            // U+0080 to U+009F, in UTF-8 "\xC2\x80" to "\xC2\x9F": CSI (U+009B) and
            // NEL (U+0085) act like their C0 relatives on some terminals.
            const unsigned char next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                escaped += "\\u{";
                escaped += HEX[next >> 4];
                escaped += HEX[next & 0xF];
                escaped += '}';
                ++i;
                continue;
            }
        }
        // continue moves on to the next character of the loop; break merely leaves the switch for
        // the checks below.
        switch (c) {
        case '\r': escaped += "\\r"; continue;
        case '\n': escaped += "\\n"; continue;
        case '\t': escaped += "\\t"; continue;
        case '\0': escaped += "\\0"; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            escaped += "\\x";
            escaped += HEX[c >> 4];
            escaped += HEX[c & 0xF];
            continue;
        }
        // Bytes from 0x80 up also arrive here and are copied, which keeps other multi-byte
        // characters whole.
        escaped += static_cast<char>(c);
    }
    return escaped;
}

}  // namespace corvane
