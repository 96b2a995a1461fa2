/*
 * Keeps no open file or other state between calls: each one works out the path again, and an entry
 * is completed in memory before it is appended.
 */
#include "main/setup_log.h"

#include <cstdio>

#include "platform/files.h"

namespace corvane {

Path log_file_path()
{
    return platform::temp_dir() / LOG_FILE_NAME;
}

void reset_log()
{
    const Path path = log_file_path();
    platform::delete_file(path);
    platform::replace_file(path, UTF8_BOM);
}

void log_message(std::string_view text) noexcept
{
    try {
        std::string entry;
        // Brackets, 23-character stamp, space and line end take 28 bytes, so 30 spares the string
        // from growing.
        entry.reserve(text.size() + 30);
        entry += '[';
        entry += format_log_stamp(platform::local_time());
        entry += "] ";
        entry += text;
        entry += "\r\n";
        platform::append_to_file(log_file_path(), entry);
    } catch (...) {
        // Out of memory: the entry is lost, like any other failed write.
    }
}

std::string format_log_stamp(const platform::LocalTime& time)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second, time.millisecond);
    return stamp;
}

}  // namespace corvane
