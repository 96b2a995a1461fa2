#include "platform/crash.h"

#include <atomic>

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
