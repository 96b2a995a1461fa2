#include "platform/desktop.h"

#include <dwmapi.h>

#include "platform/win32/system_libraries.h"
#include "platform/win32/win32.h"

namespace corvane::platform {

// user32 loads on first use (src/CMakeLists.txt): a process without it has
// no desktop, to be remote or to show a box on.
bool is_remote_session()
{
    return load_system_dll("user32.dll").ok() && GetSystemMetrics(SM_REMOTESESSION) != 0;
}

std::optional<bool> desktop_composition_enabled()
{
    if (!load_system_dll("dwmapi.dll").ok())
        return std::nullopt;
    BOOL enabled = FALSE;
    if (FAILED(DwmIsCompositionEnabled(&enabled)))
        return std::nullopt;
    return enabled != FALSE;
}

void show_error_box(std::string_view caption, std::string_view text)
{
    if (!load_system_dll("user32.dll").ok())
        return;
    MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace corvane::platform
