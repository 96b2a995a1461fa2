// What assistive technology is told as the window's picture changes: the
// keyboard focus moving, a text saying something else, the progress bar's
// value (not on every frame: a screen reader would read nothing else), the
// failure appearing, elements coming and going. Plain values: no toolkit,
// no system.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_values.h"

namespace corvane {

// The progress bar's value is told at most this often, and at once when it
// reaches another tenth.
inline constexpr std::chrono::seconds PROGRESS_TELLING_INTERVAL{1};

// What assistive technology was told so far.
struct AccessibleTold {
    std::vector<AccessibleElement> elements;  // the last frame's
    std::optional<std::string> progress;      // the bar's value last told
    std::chrono::steady_clock::time_point progress_at;
};

// The events that tell the change from `told` to the frame `now` at `time`,
// in the order they are raised; `told` then holds `now`.
std::vector<AccessibleEvent> accessible_events(AccessibleTold& told, const std::vector<AccessibleElement>& now,
                                               std::chrono::steady_clock::time_point time);

}  // namespace corvane
