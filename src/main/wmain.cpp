// The Windows entry point: hands the command line to the program as UTF-8.
#include <cstdlib>
#include <string>
#include <vector>

#include "main/entry.h"
#include "platform/win32/system_libraries.h"
#include "platform/win32/win32.h"

int wmain(int argc, wchar_t** argv)
{
    // Before anything can load a DLL by name: not from the setup's own folder.
    // Nothing to report if it fails; the supported Windows versions all have it.
    (void)corvane::platform::search_dlls_in_system_folder_only();

    std::vector<std::string> args;
    args.reserve(argc);
    for (int i = 0; i < argc; ++i)
        args.push_back(corvane::platform::narrow(argv[i]));  // an unpaired surrogate becomes U+FFFD

    const int exit_code = corvane::run_setup(args);
    // The process ends here even while a detached worker thread still runs an
    // installation: skip the static destructors such a thread may still use.
    // Every log entry is already in the file.
    std::_Exit(exit_code);
}
