/*
 * Answers questions about the process and its surroundings: folders, environment, time, and the
 * wording of system errors. The functions that fetch text of unknown length retry with a larger
 * buffer until the returned length is below the buffer's size. That comparison works because a
 * successful call leaves the terminating NUL out of its count.
 */
#include "platform/system.h"

#include <cstdio>

#include "platform/win32/win32.h"

namespace corvane::platform {

namespace {

// "C:\…" or "\\server\share\…" (also "\\?\…").
bool is_absolute(const std::wstring& path)
{
    // "C:\temp" passes, but "C:temp" does not: it depends on the drive's current folder.
    const bool drive = path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    const bool unc = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
    return drive || unc;
}

}  // namespace

Result<Path> temp_folder()
{
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        // Cleared so that a zero length without an error code is recognised below and not reported
        // with a stale one.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            const DWORD error = GetLastError();
            return Failure{describe_os_error(error != ERROR_SUCCESS ? error : ERROR_BAD_PATHNAME)};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            if (!is_absolute(buffer))
                return Failure{describe_os_error(ERROR_BAD_PATHNAME)};
            return Path(buffer);
        }
        // Here the length is the size needed with the NUL: for a path of 299 characters it is 300,
        // and the next call returns 299.
        buffer.resize(length);
    }
}

Path temp_dir()
{
    Result<Path> folder = temp_folder();
    return folder.ok() ? std::move(folder.value()) : Path();
}

std::optional<std::string> environment_variable(std::string_view name)
{
    const std::wstring wide_name = widen(name);
    std::wstring buffer(256, L'\0');
    for (;;) {
        // A zero length means either a missing or an empty variable; only an error code known to
        // be fresh tells them apart.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                                     static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return narrow_strict(buffer);
        }
        buffer.resize(length);  // the size needed, terminating NUL included
    }
}

uint32_t process_id()
{
    return GetCurrentProcessId();
}

LocalTime local_time()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

Result<Path> running_executable_path()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return Failure{describe_os_error(GetLastError())};
        if (length < buffer.size()) {
            buffer.resize(length);
            return Path(buffer);
        }
        // This call reports no needed size, so the buffer doubles, from 260 to 520 and so on.
        buffer.resize(buffer.size() * 2);  // the path was cut short
    }
}

std::string describe_hresult(std::string_view what, HRESULT result)
{
    char code[40];
    std::snprintf(code, sizeof code, " (HRESULT 0x%08X)", unsigned(result));
    return std::string(what) + ": " + system_error_text(uint32_t(result)) + code;
}

std::string system_error_text(uint32_t code)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in `text`, hence the cast
    // and the LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
    // passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr)
        return "Unknown error";
    std::wstring message(text, length);
    LocalFree(text);
    // System messages usually end in a line break, which would split the texts built around them.
    while (!message.empty() && iswspace(message.back()))
        message.pop_back();
    return narrow(message);
}

uint32_t last_os_error()
{
    // Ask right after the failing call, before another system call replaces the code.
    return GetLastError();
}

}  // namespace corvane::platform
