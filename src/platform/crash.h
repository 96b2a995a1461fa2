// Crashes: exceptions raised by the processor or the system (an access
// violation, for example) that nothing in the program handles.
#pragma once

#include <cstdint>

namespace corvane::platform {

using CrashHandler = void (*)(uint32_t code, uintptr_t address);

// Calls `handler` on the crashing thread for every unhandled crash.
void install_crash_handler(CrashHandler handler);

}  // namespace corvane::platform
