#include "platform/crash.h"

#include <atomic>
#include <cstdlib>

#include "platform/win32/win32.h"

namespace corvane::platform {
namespace {

std::atomic<CrashHandler> crash_handler{nullptr};

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info)
{
    const CrashHandler handler = crash_handler.load();
    if (handler && info && info->ExceptionRecord) {
        const EXCEPTION_RECORD& record = *info->ExceptionRecord;
        handler(record.ExceptionCode, reinterpret_cast<uintptr_t>(record.ExceptionAddress));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void install_crash_handler(CrashHandler handler)
{
    crash_handler.store(handler);
    SetUnhandledExceptionFilter(&on_unhandled_exception);
}

}  // namespace corvane::platform

// The standard library's own last resort, which std::terminate calls until
// the program installs its handler at start: the library's version prints
// the exception's type to standard error, which a windowed program does not
// have, and brings a 45 KB symbol demangler along. This one, found first by
// the static link, ends the process the same way without it.
namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    std::abort();
}
}  // namespace __gnu_cxx
