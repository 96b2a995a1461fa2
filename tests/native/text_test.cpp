#include <gtest/gtest.h>

#include "base/text.h"

namespace corvane {
namespace {

TEST(Text, Utf16DecodingReplacesUnpairedSurrogates)
{
    const struct {
        std::u16string input;
        std::string lossy;
        bool valid;
    } cases[] = {
        {u"Corvane", "Corvane", true},
        {u"\u5b89\u88c5", "安装", true},
        {u"\U0001F600", "\xF0\x9F\x98\x80", true},  // a surrogate pair
        {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\uFFFDb", false},
        {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\uFFFD\uFFFD", false},
        {std::u16string{u'x', char16_t(0xD83D)}, "x\uFFFD", false},  // high surrogate at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_to_utf8(c.input), c.lossy);
        EXPECT_EQ(utf16_to_utf8_strict(c.input).has_value(), c.valid);
    }
}

TEST(Text, Utf8LossyReplacesEachMaximalInvalidSequence)
{
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"plain", "plain"},
        {"\xE5\xAE\x89", "安"},
        {"a\xFF" "b", "a\uFFFD" "b"},
        {"\xE5\xAE", "\uFFFD"},                   // truncated three-byte sequence: one replacement
        {"\xE5\xAE" "x", "\uFFFD" "x"},
        {"\xC0\x80", "\uFFFD\uFFFD"},             // overlong form
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},   // an encoded surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.input;
    EXPECT_EQ(utf8_to_utf16("a\xFF\xE5\xAE\x89"), (std::u16string{u'a', char16_t(0xFFFD), char16_t(0x5B89)}));
}

TEST(Text, UnsignedDecimalNumbers)
{
    EXPECT_EQ(parse_unsigned_decimal<uint32_t>("22000"), 22000u);
    EXPECT_EQ(parse_unsigned_decimal<uint32_t>("+22000"), 22000u);
    EXPECT_EQ(parse_unsigned_decimal<uint32_t>("4294967295"), 4294967295u);
    for (const char* bad : {"", "+", "++1", "-1", " 1", "1 ", "1a", "4294967296", "99999999999"})
        EXPECT_FALSE(parse_unsigned_decimal<uint32_t>(bad).has_value()) << bad;
    EXPECT_EQ(parse_unsigned_decimal<uint64_t>("18446744073709551615"), 18446744073709551615u);
    EXPECT_FALSE(parse_unsigned_decimal<uint64_t>("18446744073709551616").has_value());
}

TEST(Text, ReplaceAll)
{
    EXPECT_EQ(replace_all("a\nb\n\nc\n", "\n", " / "), "a / b /  / c / ");
    EXPECT_EQ(replace_all("Windows 10 Pro, Windows 10", "Windows 10", "Windows 11"), "Windows 11 Pro, Windows 11");
    EXPECT_EQ(replace_all("none", "x", "y"), "none");
}

TEST(Text, ControlCharactersAreWrittenOut)
{
    const struct {
        std::string input;
        std::string escaped;
    } cases[] = {
        {"plain text, C:\\path\\file.exe", "plain text, C:\\path\\file.exe"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0x", 5), "nul\\0x"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"next line\xC2\x85" "csi\xC2\x9b", "next line\\u{85}csi\\u{9b}"},
        {"\xC2\xA0no-break space and \u5b89\u88c5", "\xC2\xA0no-break space and \u5b89\u88c5"},
        {"\xC2", "\xC2"},          // a cut sequence stays as it is
        {"\xff\xfe", "\xff\xfe"},  // so do invalid bytes
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escape_control_characters(c.input), c.escaped) << c.escaped;
}

}  // namespace
}  // namespace corvane
