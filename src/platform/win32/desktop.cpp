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

namespace {

Rgba system_colour(int index)
{
    const COLORREF colour = GetSysColor(index);
    return Rgba{GetRValue(colour), GetGValue(colour), GetBValue(colour), 255};
}

bool high_contrast_on()
{
#ifdef CORVANE_TEST_HOOKS
    // Tests only: Wine cannot switch high contrast on (SPI_SETHIGHCONTRAST is
    // not implemented and SPI_GETHIGHCONTRAST always says off), so the tests
    // say it is on by creating the file CORVANE_TEST_HIGH_CONTRAST names; the
    // colours are still the system's.
    wchar_t gate[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"CORVANE_TEST_HIGH_CONTRAST", gate, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        return GetFileAttributesW(gate) != INVALID_FILE_ATTRIBUTES;
#endif
    HIGHCONTRASTW high_contrast{};
    high_contrast.cbSize = sizeof high_contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof high_contrast, &high_contrast, 0) &&
           (high_contrast.dwFlags & HCF_HIGHCONTRASTON);
}

}  // namespace

std::optional<SystemColours> high_contrast_colours()
{
    if (!high_contrast_on())
        return std::nullopt;
    return SystemColours{
        .window = system_colour(COLOR_WINDOW),
        .window_text = system_colour(COLOR_WINDOWTEXT),
        .highlight = system_colour(COLOR_HIGHLIGHT),
        .highlight_text = system_colour(COLOR_HIGHLIGHTTEXT),
        .button_face = system_colour(COLOR_BTNFACE),
        .button_text = system_colour(COLOR_BTNTEXT),
        .grey_text = system_colour(COLOR_GRAYTEXT),
    };
}

void show_error_box(std::string_view caption, std::string_view text)
{
    if (!load_system_dll("user32.dll").ok())
        return;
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
