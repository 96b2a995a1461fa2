/*
 * Builds each log entry as one string, a stamp followed by escaped text, and hands it to the
 * platform layer in a single append. Both logging functions escape first and then share the same
 * append step, which itself escapes nothing. Neither lets an exception out.
 */
#include "log/setup_log.h"

#include <cstdio>

#include "base/text.h"
#include "platform/files.h"

namespace corvane {
namespace {

constexpr std::string_view INDENTED_LINE_BREAK = "\r\n  ";

void append_entry(std::string_view escaped_text)
{
    const Path path = log_file_path();
    if (path.empty())
        return;
    std::string entry;
    // The 30 spare bytes cover the frame: a 23-character stamp plus "[", "] " and the line end
    // make 28.
    entry.reserve(escaped_text.size() + 30);
    entry += '[';
    entry += format_log_stamp(platform::local_time());
    entry += "] ";
    entry += escaped_text;
    entry += "\r\n";
    platform::append_to_file(path, entry);
}

}  // namespace

Path log_file_path()
{
    const Path temp = platform::temp_dir();
    return temp.empty() ? Path() : temp / LOG_FILE_NAME;
}

void reset_log()
{
    const Path path = log_file_path();
    if (path.empty())
        return;
    if (platform::replace_file(path, UTF8_BOM))
        return;
    (void)platform::delete_file(path);
    // A second attempt, now that the old file may be gone; its result is ignored because there is
    // nowhere left to report it.
    platform::replace_file(path, UTF8_BOM);
}

void log_message(std::string_view text) noexcept
{
    try {
        append_entry(escape_control_characters(text));
    } catch (...) {
        // Out of memory: the entry is lost, like any other failed write.
    }
}

void log_indented_lines(std::string_view text) noexcept
{
    try {
        std::string escaped;
        size_t start = 0;
        for (;;) {
            const size_t end = text.find(INDENTED_LINE_BREAK, start);
            // Only the text between exact breaks is escaped: in "a\r\n  b\r\nc" the first break
            // stays, while the second lacks the two spaces and is written out as visible
            // characters. On the last piece end is npos, and substr clamps the length.
            escaped += escape_control_characters(text.substr(start, end - start));
            if (end == std::string_view::npos)
                break;
            escaped += INDENTED_LINE_BREAK;
            start = end + INDENTED_LINE_BREAK.size();
        }
        append_entry(escaped);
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
