#include <gtest/gtest.h>

#include "window/taskbar_progress.h"

namespace corvane {
namespace {

TEST(TaskbarProgress, ButtonByPhase)
{
    const struct {
        Phase phase;
        float progress;
        TaskbarProgress expected;
        const char* line;
    } cases[] = {
        {Phase::Connecting, 0.03f, {TaskbarState::Indeterminate, 0}, "taskbar: indeterminate"},
        {Phase::Downloading, 0.4123f, {TaskbarState::Normal, 412}, "taskbar: normal 412/1000"},
        {Phase::Downloading, 0.0f, {TaskbarState::Normal, 0}, "taskbar: normal 0/1000"},
        {Phase::Extracting, 0.5f, {TaskbarState::Normal, 500}, "taskbar: normal 500/1000"},
        {Phase::Installing, 0.9716f, {TaskbarState::Normal, 972}, "taskbar: normal 972/1000"},
        {Phase::Launching, 1.2f, {TaskbarState::Normal, 1000}, "taskbar: normal 1000/1000"},
        {Phase::Launching, -0.1f, {TaskbarState::Normal, 0}, "taskbar: normal 0/1000"},
        {Phase::Done, 0.99f, {TaskbarState::Cleared, 0}, "taskbar: cleared"},
        {Phase::Failed, 0.2f, {TaskbarState::Error, 1000}, "taskbar: error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const TaskbarProgress shown = taskbar_progress(c.phase, c.progress);
        EXPECT_EQ(shown, c.expected);
        EXPECT_EQ(taskbar_log_line(shown, {}), c.line);
    }
    EXPECT_EQ(taskbar_log_line({TaskbarState::Error, 1000}, Failure{"no taskbar"}),
              "taskbar: error (not shown: no taskbar)");
}

}  // namespace
}  // namespace corvane
