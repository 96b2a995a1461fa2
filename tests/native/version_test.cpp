/*
 * Checks how dotted version numbers are read, ordered and written back. Parsing either gives a
 * list of 32-bit parts or nothing at all, and comparison works on those parts, so leading zeros
 * and missing trailing parts make no difference.
 */
#include <gtest/gtest.h>

#include "base/version.h"

namespace corvane {
namespace {

TEST(Version, ReadsOnlyNumbersSeparatedByDots)
{
    const struct {
        const char* text;
        std::optional<std::vector<uint32_t>> parts;
    } cases[] = {
        {"1.2.3", {{1, 2, 3}}},
        {"99.0.0.0", {{99, 0, 0, 0}}},
        {"7", {{7}}},
        {"01.002", {{1, 2}}},
        {"4294967295.0", {{4294967295u, 0}}},
        {"4294967296.0", std::nullopt},  // past 32 bits
        {"1.2.3-beta", std::nullopt},
        {"1.2a", std::nullopt},
        {"v1.2", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {".1", std::nullopt},
        {"+1.2", std::nullopt},
        {" 1.2", std::nullopt},
        {"1.2 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Version> version = parse_version(c.text);
        EXPECT_EQ(version.has_value(), c.parts.has_value()) << '"' << c.text << '"';
        // Guards both dereferences; if only one side has a value, the check above has already
        // reported it.
        if (version && c.parts)
            EXPECT_EQ(version->parts, *c.parts) << '"' << c.text << '"';
    }
}

TEST(Version, ComparesPartByPartAsNumbers)
{
    const struct {
        const char* a;
        const char* b;
        std::strong_ordering order;
    } cases[] = {
        {"1.10", "1.9", std::strong_ordering::greater},  // numbers, not text
        {"1.2", "1.2.0", std::strong_ordering::equal},   // a missing part is 0
        {"1.2.3.0", "1.2.3", std::strong_ordering::equal},
        {"1.2.0.1", "1.2", std::strong_ordering::greater},
        {"1.2.3.0", "99.0.0", std::strong_ordering::less},
        {"2", "1.99.99", std::strong_ordering::greater},
        {"1.02", "1.2", std::strong_ordering::equal},
        {"0", "0.0.0.0", std::strong_ordering::equal},
    };
    for (const auto& c : cases) {
        // The results are dereferenced unchecked, so each text in this table must be one that
        // parses.
        EXPECT_EQ(compare_versions(*parse_version(c.a), *parse_version(c.b)), c.order) << c.a << " vs " << c.b;
        // Swapping the operands must reverse the order: 0 <=> greater gives less, and equal stays
        // equal.
        EXPECT_EQ(compare_versions(*parse_version(c.b), *parse_version(c.a)), 0 <=> c.order) << c.b << " vs " << c.a;
    }
    // Writing goes by the numbers, so the leading zero of "01" is gone.
    EXPECT_EQ(version_text(*parse_version("01.2.30")), "1.2.30");
}

}  // namespace
}  // namespace corvane
