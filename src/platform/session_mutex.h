// A mutex every process of the user's session reaches by its name (Windows
// only): the system releases it when its owner ends, even by a crash.
#pragma once

#include <chrono>
#include <string_view>

#include "base/result.h"

namespace corvane::platform {

class SessionMutex {
public:
    enum class Taken {
        Now,         // it was free, or became free within the limit
        Abandoned,   // its owner ended without releasing it: ours now
        NotInTime,   // another process still holds it at the limit
    };

    // Opens the mutex "Local\{name}", creating it when no process holds it
    // open. Fails with the system's error description.
    static Result<SessionMutex> open(std::string_view name);

    SessionMutex(SessionMutex&& other) noexcept;
    SessionMutex& operator=(SessionMutex&& other) noexcept;
    SessionMutex(const SessionMutex&) = delete;
    SessionMutex& operator=(const SessionMutex&) = delete;
    // Releases the mutex when this thread took it (a handle merely closed
    // would leave it abandoned for the next process), then closes it.
    ~SessionMutex();

    // Waits up to `limit` to take it for the calling thread.
    Taken take(std::chrono::milliseconds limit);

private:
    explicit SessionMutex(void* handle) : handle_(handle) {}
    void* handle_;  // HANDLE
    bool taken_ = false;
};

}  // namespace corvane::platform
