// The process and its surroundings: environment, temporary folder, clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/path.h"
#include "base/result.h"
#include "base/text.h"

namespace corvane::platform {

// The user's temporary folder as the system reports it (Windows keeps its
// trailing separator), read afresh on every call. Fails with the system's
// error description when the system names none (TEMP longer than the limit)
// or names a relative path: joined with a file name, that would be the
// current folder.
Result<Path> temp_folder();

// temp_folder(), or an empty path when it fails.
Path temp_dir();

// The variable's value; nullopt when it is not set or not valid Unicode.
std::optional<std::string> environment_variable(std::string_view name);

// The variable's value read as a whole number of milliseconds (the test
// builds' hooks that shorten a wait); nullopt when it is not set or not one.
inline std::optional<std::chrono::milliseconds> environment_milliseconds(std::string_view name)
{
    const std::optional<std::string> value = environment_variable(name);
    const std::optional<uint64_t> ms = value ? parse_unsigned_decimal<uint64_t>(*value) : std::nullopt;
    return ms ? std::optional(std::chrono::milliseconds(*ms)) : std::nullopt;
}

uint32_t process_id();

struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};

// The local wall-clock time.
LocalTime local_time();

// Full path of the running program, or the system's error description.
Result<Path> running_executable_path();

// The system's message text for an error code, without line breaks at its end.
std::string system_error_text(uint32_t code);

// The common form of an operating-system error in messages:
// "{system message} (os error {code})".
std::string describe_os_error(uint32_t code);

// The calling thread's last error code (GetLastError, or errno).
uint32_t last_os_error();

}  // namespace corvane::platform
