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

bool bring_window_to_front(std::string_view title)
{
    struct Search {
        std::wstring title;
        HWND found = nullptr;
    } search{widen(title)};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t text[64] = L"";
            GetWindowTextW(window, text, 64);
            if (owner == GetCurrentProcessId() || !IsWindowVisible(window) || search.title != text)
                return TRUE;
            search.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return false;
    if (IsIconic(search.found))
        ShowWindow(search.found, SW_RESTORE);
    // The process the user just started may take the foreground.
    SetForegroundWindow(search.found);
    return true;
}

}  // namespace corvane::platform
