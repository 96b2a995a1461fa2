/*
 * Wraps a named mutex shared by the processes of one logon session. Opening creates the mutex or
 * joins an existing one without owning it; take waits for ownership, and the destructor gives it
 * back. Windows ties ownership to the waiting thread, so destroy a taken object on the thread that
 * took it.
 */
#include "platform/session_mutex.h"

#include <utility>

#include "platform/system.h"
#include "platform/win32/win32.h"

namespace corvane::platform {

Result<SessionMutex> SessionMutex::open(std::string_view name)
{
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, widen("Local\\" + std::string(name)).c_str());
    if (!mutex)
        return Failure{describe_os_error(GetLastError())};
    return SessionMutex(mutex);
}

SessionMutex::SessionMutex(SessionMutex&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), taken_(std::exchange(other.taken_, false))
{
}

SessionMutex& SessionMutex::operator=(SessionMutex&& other) noexcept
{
    std::swap(handle_, other.handle_);
    std::swap(taken_, other.taken_);
    return *this;
}

SessionMutex::~SessionMutex()
{
    if (taken_)
        ReleaseMutex(handle_);
    if (handle_)
        CloseHandle(handle_);
}

SessionMutex::Taken SessionMutex::take(std::chrono::milliseconds limit)
{
    switch (WaitForSingleObject(handle_, static_cast<DWORD>(limit.count()))) {
    case WAIT_OBJECT_0: taken_ = true; return Taken::Now;
    // The last owner ended without releasing; ownership still passes to us and must be released as
    // usual.
    case WAIT_ABANDONED: taken_ = true; return Taken::Abandoned;
    default: return Taken::NotInTime;
    }
}

}  // namespace corvane::platform
