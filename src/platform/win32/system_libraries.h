// Where the program's DLLs come from. Only DLLs the loader knows by name
// (kernel32, user32 …) are imported when the process starts; every other one
// is loaded on first use, by name, from the system folder only: never from
// the folder the setup was started from, where a web page may have dropped a
// file named like a DLL.
#pragma once

#include <string_view>

#include "base/result.h"

namespace corvane::platform {

// Limits every later search for a DLL by name, the program's own and those
// of the system and the toolkit, to the system folder. Called first thing in
// the process. Fails only on a Windows older than the program supports.
Status search_dlls_in_system_folder_only();

// Loads a DLL from the system folder and keeps it loaded for the rest of the
// process, so that the first call into it cannot fail later. Fails with the
// system's reason when the DLL is not there.
Status load_system_dll(std::string_view name);

}  // namespace corvane::platform
