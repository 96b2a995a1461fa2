// What the window's taskbar button shows: the bar's progress while a run
// works, a busy marquee while it connects, red on failure, nothing once
// done. Plain values from the same progress model as the bar.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "pipeline/setup_state.h"
#include "platform/window_values.h"

namespace corvane {

// The button for a frame in `phase` showing `progress` (0..1). A failed run
// fills the button in red, so that the failure shows at any progress.
TaskbarProgress taskbar_progress(Phase phase, float progress);

// The log entry for a button state shown for the first time in a row:
// "taskbar: normal 412/1000", "taskbar: error", with the reason when the
// system refused it.
std::string taskbar_log_line(const TaskbarProgress& shown, const Status& result);

}  // namespace corvane
