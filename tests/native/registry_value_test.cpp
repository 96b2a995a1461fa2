/*
 * Feeds raw registry bytes to the text and number decoders and compares what comes back, nullopt
 * standing for a type or length the decoder does not accept. Text rows are written as UTF-16
 * literals and turned into bytes by utf16le first; the number rows spell their bytes out.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/registry_value.h"

namespace corvane {
namespace {

std::vector<uint8_t> utf16le(std::u16string_view text)
{
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        // Low byte first: the unit 0xD800 becomes 00 D8. Units are not checked here, so the
        // unpaired surrogate row reaches the decoder unchanged.
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

TEST(RegistryValue, TextValues)
{
    using namespace std::string_view_literals;
    // The sv suffix keeps the NULs in each literal; built from a plain pointer, the view would end
    // at the first one.
    const struct {
        uint32_t type;
        std::u16string_view stored;
        std::optional<std::string> expected;
    } cases[] = {
        {REGISTRY_SZ, u"Windows 10 Pro\0"sv, "Windows 10 Pro"},
        {REGISTRY_SZ, u"Windows 10 Pro"sv, "Windows 10 Pro"},          // stored without its NUL
        {REGISTRY_SZ, u"23H2\0\0\0"sv, "23H2"},                         // every trailing NUL dropped
        {REGISTRY_SZ, u"a\0b\0"sv, std::string("a\0b", 3)},             // inner NUL kept in a REG_SZ
        {REGISTRY_EXPAND_SZ, u"%SystemRoot%\\x\0"sv, "%SystemRoot%\\x"},  // not expanded
        {REGISTRY_MULTI_SZ, u"first\0second\0\0"sv, "first\nsecond"},
        {REGISTRY_MULTI_SZ, u"\0\0"sv, ""},
        {REGISTRY_SZ, u"x\xD800y\0"sv, "x\uFFFDy"},
        {REGISTRY_DWORD, u"ab"sv, std::nullopt},
        {3 /* REG_BINARY */, u"abc\0"sv, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> data = utf16le(c.stored);
        EXPECT_EQ(decode_registry_text(c.type, data), c.expected);
    }
    const std::vector<uint8_t> odd = {'a', 0, 'b'};  // an odd trailing byte is not a code unit
    EXPECT_EQ(decode_registry_text(REGISTRY_SZ, odd), "a");
}

TEST(RegistryValue, NumberValues)
{
    const std::vector<uint8_t> bytes = {0x1A, 0x13, 0x00, 0x00};
    // 0x1A + 0x13 * 256 = 26 + 4864 = 4890; the big-endian type reads the same four bytes from the
    // other end.
    EXPECT_EQ(decode_registry_dword(REGISTRY_DWORD, bytes), 4890u);
    EXPECT_EQ(decode_registry_dword(REGISTRY_DWORD_BIG_ENDIAN, bytes), 0x1A130000u);
    EXPECT_EQ(decode_registry_dword(REGISTRY_SZ, bytes), std::nullopt);
    const std::vector<uint8_t> short_value = {0x1A, 0x13};
    EXPECT_EQ(decode_registry_dword(REGISTRY_DWORD, short_value), std::nullopt);
}

}  // namespace
}  // namespace corvane
