/*
 * Shows progress on a window's taskbar button through the shell's taskbar list. Starting either
 * fills `list` or records in `unavailable` why it could not, and showing depends on that outcome.
 * Stopping drops the list, so a later show fails instead of reaching the shell.
 */
#include "platform/win32/taskbar_button.h"

namespace corvane::platform {
namespace {

TBPFLAG flag_of(TaskbarState state)
{
    switch (state) {
    case TaskbarState::Indeterminate: return TBPF_INDETERMINATE;
    case TaskbarState::Normal: return TBPF_NORMAL;
    case TaskbarState::Error: return TBPF_ERROR;
    case TaskbarState::Cleared: break;
    }
    return TBPF_NOPROGRESS;
}

}  // namespace

void start_taskbar_button(TaskbarButton& button, const ComApartment& com)
{
    if (!com.usable()) {
        button.unavailable = describe_hresult("COM could not start", com.result());
        return;
    }
    HRESULT result =
        CoCreateInstance(__uuidof(TaskbarList), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&button.list));
    // The interface requires HrInit to succeed before its other methods are used.
    if (SUCCEEDED(result))
        result = button.list->HrInit();
    if (FAILED(result)) {
        // An object that failed to initialise is dropped, so a non-null list means a usable one.
        button.list.Reset();
        button.unavailable = describe_hresult("the taskbar list is not available", result);
    }
}

Status show_taskbar_progress(TaskbarButton& button, HWND window, const TaskbarProgress& progress)
{
    // The fallback text covers a button that was never started, or was stopped after a successful
    // start.
    if (!button.list)
        return Failure{button.unavailable.value_or("the taskbar list is not available")};
    // The value first: setting one switches a button without progress to
    // normal, which the state then overrides.
    HRESULT result = S_OK;
    if (progress.state == TaskbarState::Normal || progress.state == TaskbarState::Error)
        result = button.list->SetProgressValue(window, progress.value, TASKBAR_TOTAL);
    if (SUCCEEDED(result))
        result = button.list->SetProgressState(window, flag_of(progress.state));
    if (FAILED(result))
        return Failure{describe_hresult("the taskbar button refused the progress", result)};
    return {};
}

void stop_taskbar_button(TaskbarButton& button)
{
    // Releases the interface, which must happen while COM is still initialised on this thread.
    button.list.Reset();
}

}  // namespace corvane::platform
