// Shared pieces of the Windows implementation of the platform layer.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);  // unpaired surrogates become U+FFFD
std::optional<std::string> narrow_strict(std::wstring_view wide);

// Owns a kernel handle; closes it when destroyed.
class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle = nullptr) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    // CreateFileW reports failure as INVALID_HANDLE_VALUE, most others as null.
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release()
    {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void reset(HANDLE handle = nullptr)
    {
        if (valid())
            CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_;
};

// A time limit as the milliseconds a WinHTTP time-out takes: at least 1,
// since 0 would mean no limit at all.
inline int timeout_milliseconds(std::chrono::milliseconds limit)
{
    return static_cast<int>(std::clamp<long long>(limit.count(), 1, 0x7FFFFFFF));
}

inline constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// "{what}: {system text} (HRESULT 0x8007000E)", for a failed COM or Direct3D call.
std::string describe_hresult(std::string_view what, HRESULT result);

}  // namespace corvane::platform
