#include <gtest/gtest.h>

#include "main/setup_log.h"
#include "test_support.h"

namespace corvane {
namespace {

TEST(SetupLog, StampIsZeroPadded)
{
    EXPECT_EQ(format_log_stamp({2025, 3, 4, 9, 5, 7, 42}), "2025-03-04 09:05:07.042");
    EXPECT_EQ(format_log_stamp({2026, 12, 31, 23, 59, 59, 999}), "2026-12-31 23:59:59.999");
}

TEST(SetupLog, ResetLeavesTheByteOrderMarkThenEntriesFollow)
{
    testing::ScopedTempDir temp;
    log_message("old entry");
    reset_log();
    EXPECT_EQ(temp.read_log(), "\xEF\xBB\xBF");
    log_message("first\r\nsecond line of the same entry");
    const std::string log = temp.read_log();
    ASSERT_EQ(log.size(), 3 + 26 + 38);
    EXPECT_EQ(log.substr(3, 1), "[");
    EXPECT_EQ(log.substr(27), "] first\r\nsecond line of the same entry\r\n");
}

}  // namespace
}  // namespace corvane
