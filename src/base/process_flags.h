// Process-wide flags. They start false; silent_mode and app_started are only
// ever set, opaque_window is rewritten before each window attempt.
#pragma once

#include <atomic>

namespace corvane {

// Silent mode was chosen: no message box may be shown.
inline std::atomic<bool> silent_mode{false};

// The setup window's application object was created.
inline std::atomic<bool> app_started{false};

// The current window has a system frame and no transparency.
inline std::atomic<bool> opaque_window{false};

}  // namespace corvane
