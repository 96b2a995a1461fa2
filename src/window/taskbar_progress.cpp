/*
 * Maps a run's phase and progress to plain taskbar values and words the matching log entry; both
 * functions work from their arguments alone and keep no state.
 */
#include "window/taskbar_progress.h"

#include <algorithm>
#include <cmath>

namespace corvane {

TaskbarProgress taskbar_progress(Phase phase, float progress)
{
    switch (phase) {
    case Phase::Connecting: return {TaskbarState::Indeterminate, 0};
    case Phase::Downloading:
    case Phase::Extracting:
    case Phase::Installing:
    case Phase::Launching:
        // Clamping first keeps the value within 0 to TASKBAR_TOTAL; with a total of 1000, 0.4126
        // rounds to 413.
        return {TaskbarState::Normal, uint32_t(std::lround(std::clamp(progress, 0.0f, 1.0f) * TASKBAR_TOTAL))};
    case Phase::Done: return {TaskbarState::Cleared, 0};
    case Phase::Failed: break;
    }
    // Failed breaks out to here, as would a value outside the listed phases.
    return {TaskbarState::Error, TASKBAR_TOTAL};
}

std::string taskbar_log_line(const TaskbarProgress& shown, const Status& result)
{
    std::string line = "taskbar: ";
    switch (shown.state) {
    case TaskbarState::Cleared: line += "cleared"; break;
    case TaskbarState::Indeterminate: line += "indeterminate"; break;
    case TaskbarState::Normal: line += "normal " + std::to_string(shown.value) + "/" + std::to_string(TASKBAR_TOTAL); break;
    case TaskbarState::Error: line += "error"; break;
    }
    if (!result.ok())
        line += " (not shown: " + result.message() + ")";
    return line;
}

}  // namespace corvane
