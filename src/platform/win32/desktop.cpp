#include "platform/desktop.h"

#include <dwmapi.h>

#include "platform/win32/system_libraries.h"
#include "platform/win32/win32.h"

namespace corvane::platform {

bool is_remote_session()
{
    return GetSystemMetrics(SM_REMOTESESSION) != 0;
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
    MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace corvane::platform
