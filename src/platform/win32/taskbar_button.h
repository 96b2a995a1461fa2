// The window's taskbar button as a progress display (ITaskbarList3),
// reached through COM on the window's thread.
#pragma once

#include "platform/win32/win32.h"

#include <shobjidl.h>
#include <wrl/client.h>

#include "base/result.h"
#include "platform/window_values.h"

namespace corvane::platform {

struct TaskbarButton {
    Microsoft::WRL::ComPtr<ITaskbarList3> list;
    bool com_started = false;  // this thread's COM was started here and is ended in stop_taskbar_button
    std::optional<std::string> unavailable;  // why there is no list
};

// Starts COM on the calling thread and asks the shell for the taskbar list.
// Without one (no shell, an old system) every later show fails with the reason.
void start_taskbar_button(TaskbarButton& button);

// Shows `progress` on the button of `window`.
Status show_taskbar_progress(TaskbarButton& button, HWND window, const TaskbarProgress& progress);

void stop_taskbar_button(TaskbarButton& button);

}  // namespace corvane::platform
