// The setup log: one plain-text UTF-8 file in the user's temporary folder,
// the program's only diagnostic channel. Every entry is written straight to
// the file, so the process may end right after logging without losing it.
#pragma once

#include <string>
#include <string_view>

#include "base/path.h"
#include "platform/system.h"

namespace corvane {

inline constexpr std::string_view LOG_FILE_NAME = "CorvaneOnlineSetup.log";
inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// The temporary folder joined with the log's file name, computed on every call.
Path log_file_path();

// Deletes the log and creates it anew holding only the byte-order mark.
// Failures are ignored. Called once, at the start of a top-level run.
void reset_log();

// Appends "[{stamp}] {text}\r\n" with one write. Callable from any thread;
// never fails for the caller (a failed write loses the entry silently).
void log_message(std::string_view text) noexcept;

// "2025-03-04 09:05:07.042".
std::string format_log_stamp(const platform::LocalTime& time);

}  // namespace corvane
