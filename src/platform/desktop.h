// The interactive desktop (Windows only).
#pragma once

#include <optional>
#include <string_view>

#include "platform/window_values.h"

namespace corvane::platform {

// True inside a remote desktop session.
bool is_remote_session();

// Whether desktop composition is on; nullopt when the system cannot tell.
std::optional<bool> desktop_composition_enabled();

// The system's colours while high contrast is on; nullopt while it is off.
std::optional<SystemColours> high_contrast_colours();

// Shows a modal error box (no owner, topmost, foreground, one OK button) and
// waits until it is dismissed. Returns at once when no box can be shown.
void show_error_box(std::string_view caption, std::string_view text);

// Brings a visible top-level window of another process with this title to
// the front, restoring it when it is minimised. False when there is none.
bool bring_window_to_front(std::string_view title);

}  // namespace corvane::platform
