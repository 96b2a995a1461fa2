/*
 * Answers questions about the process and its surroundings straight from POSIX calls and Linux's
 * /proc, keeping nothing between calls.
 */
#include "platform/system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "base/text.h"

namespace corvane::platform {

Result<Path> temp_folder()
{
    const char* dir = std::getenv("TMPDIR");
    return Path(dir && *dir ? dir : "/tmp");
}

Path temp_dir()
{
    // temp_folder() falls back to /tmp here and so always holds a path; value() needs no check.
    return temp_folder().value();
}

std::optional<std::string> environment_variable(std::string_view name)
{
    const char* value = std::getenv(std::string(name).c_str());
    if (!value)
        return std::nullopt;
    const std::string text(value);
    // A value the conversion would alter is not valid Unicode, and is reported like an unset one.
    if (utf8_lossy(text) != text)
        return std::nullopt;
    return text;
}

uint32_t process_id()
{
    return static_cast<uint32_t>(::getpid());
}

LocalTime local_time()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    localtime_r(&now.tv_sec, &parts);
    // tm counts years from 1900 and months from 0. Nanoseconds are cut, not rounded: 999999999
    // gives 999.
    return {parts.tm_year + 1900, parts.tm_mon + 1,  parts.tm_mday, parts.tm_hour,
            parts.tm_min,         parts.tm_sec, static_cast<int>(now.tv_nsec / 1000000)};
}

Result<Path> running_executable_path()
{
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
        return Failure{describe_os_error(last_os_error())};
    // readlink adds no terminator; its return value is the only mark of where the path ends.
    buffer.resize(static_cast<size_t>(length));
    return Path(buffer);
}

std::string system_error_text(uint32_t code)
{
    return std::strerror(static_cast<int>(code));
}

uint32_t last_os_error()
{
    return static_cast<uint32_t>(errno);
}

}  // namespace corvane::platform
