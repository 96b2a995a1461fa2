// The window's taskbar button as a progress display (ITaskbarList3),
// reached through COM on the window's thread (a ComApartment).
#pragma once

#include "platform/win32/win32.h"

#include <shobjidl.h>
#include <wrl/client.h>

#include "base/result.h"
#include "platform/win32/com_apartment.h"
#include "platform/window_values.h"

namespace corvane::platform {

struct TaskbarButton {
    Microsoft::WRL::ComPtr<ITaskbarList3> list;
    std::optional<std::string> unavailable;  // why there is no list
};

// Asks the shell for the taskbar list. Without one (no COM, no shell, an old
// system) every later show fails with the reason.
void start_taskbar_button(TaskbarButton& button, const ComApartment& com);

// Shows `progress` on the button of `window`.
Status show_taskbar_progress(TaskbarButton& button, HWND window, const TaskbarProgress& progress);

void stop_taskbar_button(TaskbarButton& button);

}  // namespace corvane::platform
