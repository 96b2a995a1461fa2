// What window_harness.exe and the tests that drive it agree on.
#pragma once

#include "platform/win32/win32.h"

#include <string>

namespace corvane::testing {

// The message of the harness's failing download, long enough to wrap.
inline const std::string LONG_FAILURE =
    "Failed to download the installer: the connection to the download host was reset while the third chunk "
    "was being written to C:\\Users\\Tester\\AppData\\Local\\Temp\\CorvaneOnlineSetup\\4242\\CorvaneSetup.exe, "
    "and every one of the five attempts to resume it failed in the same way (os error 10054)";

// The semaphore a test releases to let the "steps" script of the harness
// process `pid` take its next step.
inline std::wstring harness_step_semaphore(DWORD pid)
{
    return L"CorvaneHarnessStep-" + std::to_wstring(pid);
}

}  // namespace corvane::testing
