#include "platform/process.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "platform/system.h"
#include "platform/win32/win32.h"

namespace corvane::platform {
namespace {

Failure last_error()
{
    return Failure{describe_os_error(GetLastError())};
}

// Windows forbids the double quote in paths, so quoting needs no escapes.
std::wstring quoted(const Path& program)
{
    return L"\"" + program.native() + L"\"";
}

// The name part of an environment entry "NAME=value". The hidden per-drive
// entries ("=C:=C:\folder") begin with "=", which belongs to their name.
std::wstring_view entry_name(std::wstring_view entry)
{
    const size_t equals = entry.find(L'=', 1);
    return equals == std::wstring_view::npos ? entry : entry.substr(0, equals);
}

// Environment names compare without regard to case, in ordinal order.
int compare_names(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

// Our environment block with `name` set to `value`, sorted by name as
// Windows expects of a block handed to a new process. Fails with the
// system's error description when our own block cannot be read.
Result<std::wstring> environment_with(const std::wstring& name, const std::wstring& value)
{
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr)
        return last_error();
    std::vector<std::wstring> entries;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        if (compare_names(entry_name(entry), name) != CSTR_EQUAL)
            entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(block);

    entries.push_back(name + L"=" + value);
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return compare_names(entry_name(a), entry_name(b)) == CSTR_LESS_THAN;
    });
    std::wstring joined;
    for (const std::wstring& entry : entries) {
        joined += entry;
        joined += L'\0';
    }
    joined += L'\0';
    return joined;
}

}  // namespace

Result<uint32_t> run_and_wait(const Path& program, std::string_view arguments, const EnvironmentVariable& added)
{
    Result<std::wstring> environment = environment_with(widen(added.name), widen(added.value));
    if (!environment.ok())
        return environment.failure();
    std::wstring command_line = quoted(program);
    if (!arguments.empty())
        command_line += L" " + widen(arguments);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // Handle inheritance hands our standard input, output and error on; the
    // files this program opens itself are not inheritable. The only creation
    // flag says the environment block is UTF-16.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.value().data(), nullptr, &startup, &started))
        return last_error();
    const UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);

    if (WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED)
        return last_error();
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(process.get(), &exit_code))
        return last_error();
    return static_cast<uint32_t>(exit_code);
}

Status start_program(const Path& program, const Path& working_folder)
{
    std::wstring command_line = quoted(program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        working_folder.c_str(), &startup, &started))
        return last_error();
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return {};
}

bool is_process_running(uint32_t pid)
{
    const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!process.valid())
        return GetLastError() == ERROR_ACCESS_DENIED;
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace corvane::platform
