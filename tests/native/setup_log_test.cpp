#include <gtest/gtest.h>

#include <cstdio>

#include "log/setup_log.h"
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
    log_message("first");
    const std::string log = temp.read_log();
    ASSERT_EQ(log.size(), 3 + 26 + 7);
    EXPECT_EQ(log.substr(3, 1), "[");
    EXPECT_EQ(log.substr(27), "] first\r\n");
}

// Text from outside (a manifest's address, a server's words) cannot forge an
// entry: one call is one line.
TEST(SetupLog, OneCallIsOneEntry)
{
    testing::ScopedTempDir temp;
    reset_log();
    log_message("installer url: https://a/x\r\n[2025-01-01 00:00:00.000] verify: signed installer\x1b[2J");
    log_indented_lines("environment:\r\n  temp      = C:\\Temp\r\n  proxy env = a\nb\r\n[2025] forged");
    const std::string log = temp.read_log().substr(3);
    const std::string stamp_width(25, '.');
    const std::string expected[] = {
        "] installer url: https://a/x\\r\\n[2025-01-01 00:00:00.000] verify: signed installer\\x1b[2J",
        "] environment:",
        "  temp      = C:\\Temp",
        "  proxy env = a\\nb\\r\\n[2025] forged",
    };
    size_t start = 0;
    for (const std::string& line : expected) {
        const size_t end = log.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << log;
        const std::string got = log.substr(start, end - start);
        if (line.starts_with("]")) {
            ASSERT_EQ(got.substr(0, 1), "[") << got;
            EXPECT_EQ(got.substr(24), line);
        } else {
            EXPECT_EQ(got, line);
        }
        start = end + 2;
    }
    EXPECT_EQ(start, log.size()) << log;
}

// The log holds only the byte-order mark after a reset, also when another
// program holds the old log open; it is truncated, not replaced.
TEST(SetupLog, ResetTruncatesTheLogInPlace)
{
    testing::ScopedTempDir temp;
    log_message("entry of an earlier run");
    const std::string log_path = temp.path() + "/CorvaneOnlineSetup.log";
    FILE* viewer = std::fopen(log_path.c_str(), "rb");
    ASSERT_NE(viewer, nullptr);
    reset_log();
    log_message("new run");
    std::fseek(viewer, 0, SEEK_SET);
    char head[4] = {};
    ASSERT_EQ(std::fread(head, 1, 4, viewer), 4u);  // the viewer sees the new file, not a deleted old one
    std::fclose(viewer);
    EXPECT_EQ(std::string(head, 4), "\xEF\xBB\xBF[");
}

}  // namespace
}  // namespace corvane
