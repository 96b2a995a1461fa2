/*
 * Pins the two texts made from an installer's exit code, one for the log and one for the user.
 * Both take the same signed 32-bit value and differ in how they show negative codes.
 */
#include <gtest/gtest.h>

#include "pipeline/installer_run.h"

namespace corvane {
namespace {

TEST(InstallerRunText, ExitStatusAndFailure)
{
    const struct {
        int32_t code;
        const char* status;
        const char* failure;
    } cases[] = {
        {0, "exit code: 0", "The installer exited with an error (code 0)."},
        {2, "exit code: 2", "The installer exited with an error (code 2)."},
        {1602, "exit code: 1602", "The installer exited with an error (code 1602)."},
        {INT32_MAX, "exit code: 2147483647", "The installer exited with an error (code 2147483647)."},
        // Crash codes have the high bit set: hex in the log, negative for the user.
        {static_cast<int32_t>(0xC0000005), "exit code: 0xc0000005",
         "The installer exited with an error (code -1073741819)."},
        {static_cast<int32_t>(0x80000000), "exit code: 0x80000000",
         "The installer exited with an error (code -2147483648)."},
        {-1, "exit code: 0xffffffff", "The installer exited with an error (code -1)."},
    };
    for (const auto& c : cases) {
        // The log text reads a negative code as unsigned: -1073741819 + 4294967296 = 3221225477,
        // which is 0xc0000005.
        EXPECT_EQ(installer_exit_status(c.code), c.status);
        // Code 0 gets the error wording too, so telling success from failure is up to the caller.
        EXPECT_EQ(installer_exit_failure(c.code), c.failure);
    }
}

}  // namespace
}  // namespace corvane
