#include "platform/win32/system_libraries.h"

#include "platform/system.h"
#include "platform/win32/win32.h"

namespace corvane::platform {

Status search_dlls_in_system_folder_only()
{
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return Failure{describe_os_error(GetLastError())};
    return {};
}

Status load_system_dll(std::string_view name)
{
    // The handle is never freed: the delay-load stubs find the DLL loaded.
    if (!LoadLibraryExW(widen(name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        return Failure{std::string(name) + " could not be loaded from the system folder: " +
                       describe_os_error(GetLastError())};
    return {};
}

}  // namespace corvane::platform
